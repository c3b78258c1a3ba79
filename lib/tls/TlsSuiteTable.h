// The cipher-suite table and its lookups (read-only, walked in table order, the client's
// preference, until the id-0 row), the protocol version codes and names, and the rules that
// turn the "AllowedCiphers" setting and the options into a ClientHello's suite list.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tls/TlsCipherSuite.h"
#include "tls/TlsConstants.h"

class DataBuffer;
class LogBase;
namespace orvane {
class StringBuffer;
}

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
inline bool isAeadSuite(const TlsCipherSuite &s) { return s.mode == tls::kModeGcm || s.mode == tls::kModeChaChaPoly; }
// A block cipher chained across records (the null row's mode 0 is not one).
inline bool isCbcSuite(const TlsCipherSuite &s)
{
    return s.mode == tls::kModeCbc && s.cipher != tls::kCipherNone && s.cipher != tls::kCipherPassThrough;
}
// The PRF and Finished hash of TLS 1.0-1.2: SHA-384 for column value 2, SHA-256 for any other.
int tls12PrfHash(const TlsCipherSuite &s);
// DES, RC2, RC4, 3DES or no cipher at all: never offered or accepted unless named.
bool isWeakSuite(const TlsCipherSuite &s);
// Whether records of the suite exist in that version (minor 4: TLS 1.3): the TLS 1.3 rows only
// there, AEAD and SHA-2 MACs from TLS 1.2 on.
bool suiteFitsVersion(const TlsCipherSuite &s, uint32_t minor);
// Whether a hello's wire suite list (two bytes each, high byte first) holds the id.
bool suiteInList(const DataBuffer &wireList, uint32_t id);

// ---- Protocol versions ----

// "SSL 3.0", "TLS 1.0" ... "TLS 1.3" for major 3, minor 0..4; "NONE" otherwise.
const char *tlsVersionName(uint32_t major, uint32_t minor);
// The same, with an unknown version as "v%d.%d" (the record reader's log form); out replaced.
void tlsVersionText(uint32_t major, uint32_t minor, orvane::StringBuffer &out);

// How a "tlsProtocol" code treats the TLS 1.3 allowed flag.
enum class Tls13Rule : uint8_t { Clear, SetUnlessDisabled };

struct TlsProtocolCode {
    int32_t code;  // -1 in the last row, which serves every code not listed
    const char *name;  // logged as "tlsProtocol"
    uint32_t offeredMinor;  // the ClientHello's version field; never above 3
    uint32_t lowestMinor;
    uint32_t highestMinor;
    bool exact;
    Tls13Rule tls13;
};
const TlsProtocolCode &tlsProtocolCode(uint32_t code);

// ---- The client's suite list ----

// What the list rules look at besides the setting.
struct TlsSuiteRules {
    uint32_t reqMajor = tls::kMajorVersion;
    uint32_t reqMinor = tls::kMinorTls12;  // the offered minor: GCM rows need > 2
    bool afterHelloRetry = false;
    bool dheAllowed = true;
    bool ecdheAllowed = true;
    bool gcmAllowed = true;
};

// When the options contain "TLS_NO_": "TLS_NO_GCM", "TLS_NO_DHE" and "TLS_NO_ECDHE" clear the
// switches (case-sensitive). Nothing sets them again; the caller keeps them.
void applyTlsNoOptions(const orvane::StringBuffer &options, bool &dheAllowed, bool &ecdheAllowed, bool &gcmAllowed);
// The version and switch conditions of one row.
bool tlsSuiteAllowed(const TlsCipherSuite &s, const TlsSuiteRules &rules);

// What the "AllowedCiphers" text changes in the TLS settings besides the list.
struct TlsCipherListEffects {
    uint32_t minRsaKeySize = 0;  // 0: unchanged; else 512, 1024 or 2048 (the smallest named)
    bool requireSecureRenegotiation = false;
};

// Appends the rows that match by exact name (name non-null; trimmed and upper-cased first) or
// by cipher code and key length, that the rules allow and whose id is not yet in offered: the
// id goes to offered and, high byte first, to helloList ("cipherSuite" logged).
void addSuitesToHelloList(uint32_t cipher, uint32_t keyLen, const char *name, const TlsSuiteRules &rules,
                          std::vector<uint32_t> &offered, DataBuffer &helloList, LogBase &log);
// The whole list from the "AllowedCiphers" text: empty, "all" or "best-practices" (any case)
// the default list (no weak suite, each id once), else the comma-separated keywords in order.
void buildClientSuiteList(const char *allowedCiphers, const TlsSuiteRules &rules, std::vector<uint32_t> &offered,
                          DataBuffer &helloList, TlsCipherListEffects &effects, LogBase &log);
