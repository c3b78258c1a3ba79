// The server's version and suite rules (see TlsServerSuites.h).
#include "tls/TlsServerSuites.h"

#include <cstring>

#include "pk/EccCurve.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsSuiteTable.h"

using namespace tls;

namespace {

struct ServerCurveRow {
    TlsServerCurve curve;
    bool TlsClientHello::*offered;
};

// Server preference, whatever order the client listed them in.
const ServerCurveRow kServerCurves[] = {
    {{"secp256r1", kGroupSecp256r1}, &TlsClientHello::m_supportsSecp256r1},
    {{"secp384r1", kGroupSecp384r1}, &TlsClientHello::m_supportsSecp384r1},
    {{"secp521r1", kGroupSecp521r1}, &TlsClientHello::m_supportsSecp521r1},
    {{"secp256k1", kGroupSecp256k1}, &TlsClientHello::m_supportsSecp256k1},
};

}  // namespace

const TlsServerCurve *serverEcdheCurve(const TlsClientHello &hello)
{
    for (const ServerCurveRow &row : kServerCurves)
        if (hello.*row.offered)
            return &row.curve;
    return nullptr;
}

uint16_t tlsGroupOfCurve(EccCurveId curve)
{
    // RFC 8422 section 5.1.1 and RFC 7027; the other curves of the curve table have no number.
    switch (curve) {
    case EccCurveId::Secp192r1: return kGroupSecp192r1;
    case EccCurveId::Secp224r1: return kGroupSecp224r1;
    case EccCurveId::Secp256k1: return kGroupSecp256k1;
    case EccCurveId::Secp256r1: return kGroupSecp256r1;
    case EccCurveId::Secp384r1: return kGroupSecp384r1;
    case EccCurveId::Secp521r1: return kGroupSecp521r1;
    case EccCurveId::BrainpoolP256r1: return kGroupBrainpoolP256r1;
    case EccCurveId::BrainpoolP384r1: return kGroupBrainpoolP384r1;
    case EccCurveId::BrainpoolP512r1: return kGroupBrainpoolP512r1;
    default: return 0;
    }
}

bool serverCertCurveOffered(const TlsClientHello &hello, uint16_t certGroup)
{
    if (!hello.m_hasSupportedGroups)
        return true;
    if (certGroup == 0)
        return false;
    for (uint16_t g : hello.m_supportedGroups)
        if (g == certGroup)
            return true;
    return false;
}

TlsServerVersionResult chooseServerVersion(const TlsClientVersionOffer &client, const TlsServerVersionLimits &limits,
                                           uint32_t &minor)
{
    minor = 0;
    if (client.major != kMajorVersion)
        return TlsServerVersionResult::BadMajor;
    if (limits.lowestMinor > kMinorTls12)
        return TlsServerVersionResult::CannotMeet;
    const uint32_t top = limits.exact ? limits.reqMinor
                         : limits.highestMinor < kMinorTls12 ? limits.highestMinor
                                                             : (uint32_t)kMinorTls12;
    const uint32_t bottom = limits.exact ? limits.reqMinor : limits.lowestMinor;
    if (client.supported) {
        // The list decides, not client_version: the highest listed version we can speak.
        bool above = false;
        bool found = false;
        for (uint16_t v : *client.supported) {
            if (v >> 8 != kMajorVersion)
                continue;
            const uint32_t m = v & 0xff;
            above |= m > top;
            if (m >= bottom && m <= top && (!found || m > minor)) {
                minor = m;
                found = true;
            }
        }
        if (!found) {
            minor = 0;
            return above ? TlsServerVersionResult::NoCommonVersion : TlsServerVersionResult::ClientTooLow;
        }
    } else {
        if (client.minor < bottom)
            return TlsServerVersionResult::ClientTooLow;
        minor = client.minor < top ? client.minor : top;
    }
    // A client that retries lower than it could while we speak better was pushed down.
    if (client.fallbackScsv && minor < top)
        return TlsServerVersionResult::InappropriateFallback;
    return TlsServerVersionResult::Ok;
}

const char *serverSuiteSkip(const TlsCipherSuite &s, const TlsServerSuiteRules &rules)
{
    const uint32_t key = rules.serverKeyType;
    if (s.id == 0 || s.keyExchange == kKxTls13)
        return "skip_tls13";
    if (rules.skipWeak && isWeakSuite(s))
        return "skip_weakCipher";
    if (!suiteFitsVersion(s, rules.minor))
        return "skip_requiresTls12";
    if (isGcmSuite(s) && !rules.gcmAllowed)
        return "skip_requiresGCM";
    switch (s.keyExchange) {
    case kKxDheRsa:
    case kKxDheDss:
        if (!rules.dheAllowed)
            return "skip_requiresDHE";
        if ((key == kServerKeyRsa && s.keyExchange != kKxDheRsa) ||
            (key == kServerKeyDsa && s.keyExchange != kKxDheDss) || key == kServerKeyEcdsa)
            return "skip_serverKeyType";
        return nullptr;
    case kKxEcdheRsa:
    case kKxEcdheEcdsa:
        if (!rules.ecdheAllowed)
            return "skip_requiresECDHE";
        if ((key == kServerKeyRsa && s.keyExchange != kKxEcdheRsa) ||
            (key == kServerKeyEcdsa && s.keyExchange != kKxEcdheEcdsa) || key == kServerKeyDsa)
            return "skip_serverKeyType";
        if (!rules.ecdheCurveShared)
            return "skip_noSharedCurve";
        // The client must also be able to check the certificate's signature on its curve.
        if (s.keyExchange == kKxEcdheEcdsa && !rules.certCurveOffered)
            return "skip_certCurveNotOffered";
        return nullptr;
    case kKxRsa:
        // The premaster secret travels encrypted to the server's RSA key.
        return key == kServerKeyRsa || key == kServerKeyUnknown ? nullptr : "skip_serverKeyType";
    default:
        return "skip_keyExchange";
    }
}

bool tlsServerCipherKeyword(const char *item, TlsCipherKeyword &out)
{
    struct Row {
        const char *word;
        uint32_t count;
        uint32_t cipher[2];
        uint32_t keyLen[2];
    };
    static const Row kRows[] = {
        {"RC4", 1, {kCipherRc4}, {16}},
        {"ARC4", 1, {kCipherRc4}, {16}},
        {"ARCFOUR", 1, {kCipherRc4}, {16}},
        {"3DES-CBC", 1, {kCipherTripleDes}, {24}},
        {"3DES", 1, {kCipherTripleDes}, {24}},
        {"AES128-CBC", 1, {kCipherAes}, {16}},
        {"AES128", 1, {kCipherAes}, {16}},
        {"AES256-CBC", 1, {kCipherAes}, {32}},
        {"AES256", 1, {kCipherAes}, {32}},
        {"AES", 2, {kCipherAes, kCipherAes}, {32, 16}},
    };
    out = TlsCipherKeyword();
    if (!item)
        return false;
    for (const Row &r : kRows) {
        if (std::strcmp(r.word, item) != 0)
            continue;
        out.count = r.count;
        for (uint32_t i = 0; i < r.count; ++i) {
            out.cipher[i] = r.cipher[i];
            out.keyLen[i] = r.keyLen[i];
        }
        return true;
    }
    return false;
}
