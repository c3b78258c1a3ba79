// The cipher-suite table and its lookups: read-only, walked in table order (the client's
// preference) until the id-0 row.
#pragma once
#include <cstdint>

#include "tls/TlsCipherSuite.h"
#include "tls/TlsConstants.h"

// All rows, the id-0 row last.
const TlsCipherSuite *tlsSuiteTable(uint32_t &count);
// The first row with the id (id 0 is never found).
const TlsCipherSuite *findTlsSuiteById(uint32_t id);
// The first row with exactly that name.
const TlsCipherSuite *findTlsSuiteByName(const char *name);
// The engine's null state: id 0, "NULL", the pass-through cipher, all else 0.
TlsCipherSuite tlsNullSuite();

inline bool isGcmSuite(const TlsCipherSuite &s) { return s.mode == tls::kModeGcm; }
inline bool isDheSuite(const TlsCipherSuite &s)
{
    return s.keyExchange == tls::kKxDheRsa || s.keyExchange == tls::kKxDheDss;
}
inline bool isEcdheSuite(const TlsCipherSuite &s)
{
    return s.keyExchange == tls::kKxEcdheRsa || s.keyExchange == tls::kKxEcdheEcdsa;
}
