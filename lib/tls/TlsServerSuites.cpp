// The server's version and suite rules (see TlsServerSuites.h).
#include "tls/TlsServerSuites.h"

#include <cstring>

#include "crypto/hash/HashRegistry.h"
#include "tls/TlsConstants.h"
#include "tls/TlsSuiteTable.h"

using namespace tls;

TlsServerVersionResult chooseServerVersion(uint32_t clientMajor, uint32_t clientMinor,
                                           const TlsServerVersionLimits &limits, uint32_t &minor)
{
    minor = 0;
    if (clientMajor != kMajorVersion)
        return TlsServerVersionResult::BadMajor;
    if (limits.lowestMinor > kMinorTls12)
        return TlsServerVersionResult::CannotMeet;
    if (limits.exact) {
        if (clientMinor < limits.reqMinor)
            return TlsServerVersionResult::ClientTooLow;
        minor = limits.reqMinor;
        return TlsServerVersionResult::Ok;
    }
    if (clientMinor < limits.lowestMinor)
        return TlsServerVersionResult::ClientTooLow;
    uint32_t top = limits.highestMinor < kMinorTls12 ? limits.highestMinor : (uint32_t)kMinorTls12;
    minor = clientMinor < top ? clientMinor : top;
    return TlsServerVersionResult::Ok;
}

const char *serverSuiteSkip(const TlsCipherSuite &s, const TlsServerSuiteRules &rules)
{
    const uint32_t key = rules.serverKeyType;
    if (s.id == 0 || s.keyExchange == kKxTls13)
        return "skip_tls13";
    if (rules.bestPractices && (s.cipher == kCipherDes || s.cipher == kCipherRc2 || s.cipher == kCipherRc4 ||
                                s.cipher == kCipherTripleDes))
        return "skip_notBestPractices";
    // AEAD records and the SHA-2 record MACs exist only from TLS 1.2 on.
    const bool sha2Mac = !isAeadSuite(s) && (s.macHash == kHashSha256 || s.macHash == kHashSha384);
    if ((isAeadSuite(s) || sha2Mac) && rules.minor < kMinorTls12)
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
