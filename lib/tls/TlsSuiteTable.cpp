// The cipher-suite table: 40 rows in the client's order of preference, ended by the id-0 row.
// Rows 4 and 26 are the same suite; rows 27 and 29 carry PRF hash 0, read as SHA-256.
#include "tls/TlsSuiteTable.h"

#include <cstring>

namespace {

// Columns: id, name, key exchange, cipher, mode, MAC hash, PRF hash, MAC length, key length,
// fixed IV length, record IV length, tag length, verify-data length, reserved.
constexpr TlsCipherSuite kSuites[] = {
    {0x1301, "TLS_AES_128_GCM_SHA256", 20, 2, 6, 0, 7, 0, 16, 4, 8, 16, 12, 0},
    {0x1303, "TLS_CHACHA20_POLY1305_SHA256", 20, 12, 7, 0, 7, 0, 32, 12, 0, 16, 12, 0},
    {0x1302, "TLS_AES_256_GCM_SHA384", 20, 2, 6, 0, 2, 0, 32, 4, 8, 16, 12, 0},
    {0xc02b, "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", 10, 2, 6, 0, 7, 0, 16, 4, 8, 16, 12, 0},
    {0xcca8, "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", 8, 12, 7, 0, 7, 0, 32, 12, 0, 16, 12, 0},
    {0xcca9, "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", 10, 12, 7, 0, 7, 0, 32, 12, 0, 16, 12, 0},
    {0xccaa, "TLS_DHE_RSA_WITH_CHACHA20_POLY1305_SHA256", 3, 12, 7, 0, 7, 0, 32, 12, 0, 16, 12, 0},
    {0xc013, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", 8, 2, 0, 1, 7, 20, 16, 16, 16, 0, 12, 0},
    {0x0033, "TLS_DHE_RSA_WITH_AES_128_CBC_SHA", 3, 2, 0, 1, 7, 20, 16, 16, 16, 0, 12, 0},
    {0x002f, "TLS_RSA_WITH_AES_128_CBC_SHA", 1, 2, 0, 1, 7, 20, 16, 16, 16, 0, 12, 0},
    {0xc014, "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", 8, 2, 0, 1, 7, 20, 32, 16, 16, 0, 12, 0},
    {0x0039, "TLS_DHE_RSA_WITH_AES_256_CBC_SHA", 3, 2, 0, 1, 7, 20, 32, 16, 16, 0, 12, 0},
    {0x0035, "TLS_RSA_WITH_AES_256_CBC_SHA", 1, 2, 0, 1, 7, 20, 32, 16, 16, 0, 12, 0},
    {0xc027, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256", 8, 2, 0, 7, 7, 32, 16, 16, 16, 0, 12, 0},
    {0x0067, "TLS_DHE_RSA_WITH_AES_128_CBC_SHA256", 3, 2, 0, 7, 7, 32, 16, 16, 16, 0, 12, 0},
    {0x003c, "TLS_RSA_WITH_AES_128_CBC_SHA256", 1, 2, 0, 7, 7, 32, 16, 16, 16, 0, 12, 0},
    {0x006b, "TLS_DHE_RSA_WITH_AES_256_CBC_SHA256", 3, 2, 0, 7, 7, 32, 32, 16, 16, 0, 12, 0},
    {0x003d, "TLS_RSA_WITH_AES_256_CBC_SHA256", 1, 2, 0, 7, 7, 32, 32, 16, 16, 0, 12, 0},
    {0xc028, "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384", 8, 2, 0, 2, 2, 48, 32, 16, 16, 0, 12, 0},
    {0xc02f, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", 8, 2, 6, 0, 7, 0, 16, 4, 8, 16, 12, 0},
    {0x009e, "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256", 3, 2, 6, 0, 7, 0, 16, 4, 8, 16, 12, 0},
    {0x009c, "TLS_RSA_WITH_AES_128_GCM_SHA256", 1, 2, 6, 0, 7, 0, 16, 4, 8, 16, 12, 0},
    {0xc030, "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", 8, 2, 6, 0, 2, 0, 32, 4, 8, 16, 12, 0},
    {0x009f, "TLS_DHE_RSA_WITH_AES_256_GCM_SHA384", 3, 2, 6, 0, 2, 0, 32, 4, 8, 16, 12, 0},
    {0x009d, "TLS_RSA_WITH_AES_256_GCM_SHA384", 1, 2, 6, 0, 2, 0, 32, 4, 8, 16, 12, 0},
    {0xc02b, "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", 10, 2, 6, 0, 7, 0, 16, 4, 8, 16, 12, 0},
    {0xc009, "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", 10, 2, 0, 1, 0, 20, 16, 16, 16, 0, 12, 0},
    {0xc023, "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256", 10, 2, 0, 7, 7, 32, 16, 16, 16, 0, 12, 0},
    {0xc00a, "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", 10, 2, 0, 1, 0, 20, 32, 16, 16, 0, 12, 0},
    {0xc024, "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384", 10, 2, 0, 2, 2, 48, 32, 16, 16, 0, 12, 0},
    {0xc02c, "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", 10, 2, 6, 0, 2, 0, 32, 4, 8, 16, 12, 0},
    {0xc012, "TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA", 8, 777, 0, 1, 7, 20, 24, 8, 8, 0, 12, 0},
    {0x0016, "TLS_DHE_RSA_WITH_3DES_EDE_CBC_SHA", 3, 777, 0, 1, 7, 20, 24, 8, 8, 0, 12, 0},
    {0x000a, "TLS_RSA_WITH_3DES_EDE_CBC_SHA", 1, 777, 0, 1, 7, 20, 24, 8, 8, 0, 12, 0},
    {0xc011, "TLS_ECDHE_RSA_WITH_RC4_128_SHA", 8, 9, 99, 1, 7, 20, 16, 0, 0, 0, 12, 0},
    {0x0005, "TLS_RSA_WITH_RC4_128_SHA", 1, 9, 99, 1, 7, 20, 16, 0, 0, 0, 12, 0},
    {0x0004, "TLS_RSA_WITH_RC4_128_MD5", 1, 9, 99, 5, 7, 16, 16, 0, 0, 0, 12, 0},
    {0x0015, "TLS_DHE_RSA_WITH_DES_CBC_SHA", 3, 7, 0, 1, 7, 20, 8, 8, 8, 0, 12, 0},
    {0x0009, "TLS_RSA_WITH_DES_CBC_SHA", 1, 7, 0, 1, 7, 20, 8, 8, 8, 0, 12, 0},
    {0x0000, "TLS_NULL_WITH_NULL_NULL", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};
constexpr uint32_t kSuiteCount = sizeof kSuites / sizeof kSuites[0];
static_assert(kSuiteCount == 40, "the table has 40 rows");

}  // namespace

const TlsCipherSuite *tlsSuiteTable(uint32_t &count)
{
    count = kSuiteCount;
    return kSuites;
}

const TlsCipherSuite *findTlsSuiteById(uint32_t id)
{
    for (const TlsCipherSuite &s : kSuites)
        if (s.id == id && s.id != 0)
            return &s;
    return nullptr;
}

const TlsCipherSuite *findTlsSuiteByName(const char *name)
{
    if (!name)
        return nullptr;
    for (const TlsCipherSuite &s : kSuites)
        if (s.id != 0 && std::strcmp(s.name, name) == 0)
            return &s;
    return nullptr;
}

TlsCipherSuite tlsNullSuite()
{
    TlsCipherSuite s;
    s.cipher = tls::kCipherPassThrough;
    return s;
}
