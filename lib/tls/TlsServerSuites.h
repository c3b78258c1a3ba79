// The server's choices without an engine: which protocol version answers a client's offer under
// the server's limits, which suite-table rows fit the negotiated version, the server's key and
// the client's curves, and the "AllowedCiphers" keywords the server understands.
#pragma once
#include <cstdint>
#include <vector>

#include "tls/TlsCipherSuite.h"

class TlsClientHello;
enum class EccCurveId : int;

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
    NoCommonVersion,  // the client's supported_versions names none the server can speak
    CannotMeet,  // the setting demands a version the server does not speak (TLS 1.3)
    InappropriateFallback,  // TLS_FALLBACK_SCSV with a version below the server's best
};

// What a ClientHello says about versions.
struct TlsClientVersionOffer {
    uint32_t major = 3;
    uint32_t minor = 3;  // client_version
    // supported_versions (major << 8 | minor each), or null when the hello has none: then
    // client_version is the client's best and every version below it is acceptable.
    const std::vector<uint16_t> *supported = nullptr;
    bool fallbackScsv = false;
};

// The server speaks SSL 3.0 to TLS 1.2. The answer is the client's best version bounded above by
// the setting's highest version and TLS 1.2 (exact settings: the one version they name); with
// supported_versions, the highest listed version inside those bounds.
TlsServerVersionResult chooseServerVersion(const TlsClientVersionOffer &client, const TlsServerVersionLimits &limits,
                                           uint32_t &minor);

struct TlsServerSuiteRules {
    uint32_t minor = 3;  // the negotiated minor version
    uint32_t serverKeyType = kServerKeyUnknown;
    bool dheAllowed = true;
    bool ecdheAllowed = true;
    bool gcmAllowed = true;
    bool skipWeak = false;  // DES, RC2, RC4 and 3DES are skipped (the default list)
    // The client listed a curve of serverEcdheCurve: without one no ECDHE row fits, since the
    // key exchange could not be completed (RFC 8422 section 5.1).
    bool ecdheCurveShared = true;
    // The client can check the ECDSA certificate's signature: its supported_groups, when it sent
    // one, names the certificate's curve (RFC 8422 section 5.1; see serverCertCurveOffered).
    // Without it no ECDHE_ECDSA row fits, whatever curve the key exchange itself would take.
    bool certCurveOffered = true;
};

// A curve of the server's ECDHE key exchange.
struct TlsServerCurve {
    const char *name;
    uint16_t id;  // the named curve number
};

// The curve of the server's ECDHE key exchange with this client: the first of secp256r1,
// secp384r1, secp521r1 and secp256k1 (the server's preference, not the client's order) that its
// supported_groups listed; null when it listed none of them or sent no supported_groups.
const TlsServerCurve *serverEcdheCurve(const TlsClientHello &hello);

// The TLS named group of an ECDSA certificate's curve, or 0 for a curve TLS has no number for
// (and for None).
uint16_t tlsGroupOfCurve(EccCurveId curve);

// Whether a client can take an ECDSA certificate on the group (0: a curve without a TLS number)
// in TLS 1.2 and below: true when its hello has no supported_groups (RFC 8422 section 4: then any
// curve will do), else only when the list names the group. TLS 1.3 would leave this to
// signature_algorithms, but the server answers no higher than TLS 1.2.
bool serverCertCurveOffered(const TlsClientHello &hello, uint16_t certGroup);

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
