// The server's choices without an engine: which protocol version answers a client's offer under
// the server's limits, which suite-table rows fit the negotiated version and the server's key,
// and the "AllowedCiphers" keywords the server understands.
#pragma once
#include <cstdint>

#include "tls/TlsCipherSuite.h"

// The key of the server certificate, as the suite filter reads it.
enum TlsServerKeyType : uint32_t {
    kServerKeyUnknown = 0,
    kServerKeyRsa = 1,
    kServerKeyDsa = 2,
    kServerKeyEcdsa = 3,
};

// The engine's limits from the "tlsProtocol" code.
struct TlsServerVersionLimits {
    uint32_t reqMinor = 3;
    uint32_t lowestMinor = 0;
    uint32_t highestMinor = 4;
    bool exact = false;
};

enum class TlsServerVersionResult : uint8_t {
    Ok,
    BadMajor,  // the client's major version is not 3
    ClientTooLow,  // the client's best version is below what the server requires
    CannotMeet,  // the setting demands a version the server does not speak (TLS 1.3)
};

// The server speaks SSL 3.0 to TLS 1.2. The answer is the client's version bounded above by the
// setting's highest version and TLS 1.2 (exact settings: the one version they name).
TlsServerVersionResult chooseServerVersion(uint32_t clientMajor, uint32_t clientMinor,
                                           const TlsServerVersionLimits &limits, uint32_t &minor);

struct TlsServerSuiteRules {
    uint32_t minor = 3;  // the negotiated minor version
    uint32_t serverKeyType = kServerKeyUnknown;
    bool dheAllowed = true;
    bool ecdheAllowed = true;
    bool gcmAllowed = true;
    bool bestPractices = false;  // DES, RC2, RC4 and 3DES are skipped
};

// Why the row cannot be served (a debug name such as "skip_requiresTls12"), or null when it
// fits: its key exchange must work with the server's key and the switches, and its mode and
// MAC must exist in the negotiated version. TLS 1.3 rows never fit.
const char *serverSuiteSkip(const TlsCipherSuite &s, const TlsServerSuiteRules &rules);

// One "AllowedCiphers" keyword of the server: the cipher codes and key lengths it stands for, in
// the order they are tried.
struct TlsCipherKeyword {
    uint32_t count = 0;
    uint32_t cipher[2] = {};
    uint32_t keyLen[2] = {};
};
// item is trimmed and upper-cased; false for a word the server does not know.
bool tlsServerCipherKeyword(const char *item, TlsCipherKeyword &out);
