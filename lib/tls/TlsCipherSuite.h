// One row of the cipher-suite table: everything the record layer, the key schedules and the
// hello builders read about a suite. The table itself, its lookups and the version rules live
// with the table's source; a row is copied by value into the engine and each security set.
#pragma once
#include <cstdint>

struct TlsCipherSuite {
    uint32_t id = 0;  // the two-byte wire code
    const char *name = "NULL";
    uint32_t keyExchange = 0;  // tls::KeyExchange
    uint32_t cipher = 0;  // tls::SuiteCipher
    uint32_t mode = 0;  // tls::SuiteMode
    uint32_t macHash = 0;  // hash id
    uint32_t prfHash = 0;  // hash id
    uint32_t macLen = 0;
    uint32_t keyLen = 0;
    uint32_t fixedIvLen = 0;
    uint32_t recordIvLen = 0;
    uint32_t tagLen = 0;
    uint32_t verifyLen = 0;
    uint32_t reserved = 0;
};
