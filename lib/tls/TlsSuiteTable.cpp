// The suite table, the "tlsProtocol" codes and the ClientHello suite-list rules.
#include "tls/TlsSuiteTable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "crypto/hash/HashRegistry.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "tls/TlsLog.h"

using namespace tls;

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
    // Repeats row 4 in every column: the default list offers the id twice.
    {0xc02b, "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", 10, 2, 6, 0, 7, 0, 16, 4, 8, 16, 12, 0},
    // PRF column 0 here (7 in the siblings); the TLS 1.0-1.2 readers take it as SHA-256.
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

// Codes and their rows; the last row serves every other code.
constexpr TlsProtocolCode kProtocolCodes[] = {
    {30, "SSL 3.0 exact", 0, 0, 0, true, Tls13Rule::Clear},
    {31, "TLS 1.0 exact", 1, 1, 1, true, Tls13Rule::Clear},
    {32, "TLS 1.1 exact", 2, 2, 2, true, Tls13Rule::Clear},
    {33, "TLS 1.2 exact", 3, 3, 3, true, Tls13Rule::Clear},
    {34, "TLS 1.3 exact", 3, 4, 4, true, Tls13Rule::SetUnlessDisabled},
    {100, "TLS 1.0 or lower", 1, 0, 1, false, Tls13Rule::Clear},
    // The "or lower" codes above 1.0 keep TLS 1.0 as the floor.
    {111, "TLS 1.1 or lower", 2, 1, 2, false, Tls13Rule::Clear},
    {112, "TLS 1.2 or lower", 3, 1, 3, false, Tls13Rule::Clear},
    {331, "TLS 1.0 or higher", 3, 1, 4, false, Tls13Rule::SetUnlessDisabled},
    {332, "TLS 1.1 or higher", 3, 2, 4, false, Tls13Rule::SetUnlessDisabled},
    {333, "TLS 1.2 or higher", 3, 3, 4, false, Tls13Rule::SetUnlessDisabled},
    {334, "TLS 1.3 or higher", 3, 4, 4, true, Tls13Rule::SetUnlessDisabled},
    // SSL 3.0 only when asked for by name; every other code starts at TLS 1.0.
    {330, "SSL 3.0 or higher", 3, 0, 4, false, Tls13Rule::SetUnlessDisabled},
    {-1, "TLS 1.0 or higher", 3, 1, 4, false, Tls13Rule::SetUnlessDisabled},
};

void appendSuite(const TlsCipherSuite &s, std::vector<uint32_t> &offered, DataBuffer &helloList, LogBase &log)
{
    offered.push_back(s.id);
    helloList.appendTwoBytes((unsigned char)(s.id >> 8), (unsigned char)s.id);
    log.logData("cipherSuite", s.name);
}

bool isOffered(const std::vector<uint32_t> &offered, uint32_t id)
{
    return std::find(offered.begin(), offered.end(), id) != offered.end();
}

// The default list: every row in order through the five tests, without the weak rows, each id
// once.
void addDefaultSuites(const TlsSuiteRules &rules, std::vector<uint32_t> &offered, DataBuffer &helloList,
                      LogBase &log)
{
    for (const TlsCipherSuite *s = kSuites; s->id != 0; s++) {
        const char *skip = nullptr;
        if (isGcmSuite(*s) && !(rules.reqMajor > 2 && rules.reqMinor > 2))
            skip = "skip_requiresTls12";
        else if (isDheSuite(*s) && !rules.dheAllowed)
            skip = "skip_requiresDHE";
        else if (isEcdheSuite(*s) && !rules.ecdheAllowed)
            skip = "skip_requiresECDHE";
        else if (isGcmSuite(*s) && !rules.gcmAllowed)
            skip = "skip_requiresGCM";
        if (skip) {
            if (tlsDebug(log))
                log.logData(skip, s->name);
            continue;
        }
        const bool modeOk = !rules.afterHelloRetry || s->mode != kModeCbc;
        if (modeOk && !isWeakSuite(*s) && !isOffered(offered, s->id))
            appendSuite(*s, offered, helloList, log);
    }
}

// One keyword of an explicit list, already trimmed and upper-cased.
void applyKeyword(const orvane::StringBuffer &item, const TlsSuiteRules &rules, std::vector<uint32_t> &offered,
                  DataBuffer &helloList, TlsCipherListEffects &effects, LogBase &log)
{
    auto is = [&](const char *w) { return item.equals(w); };
    auto add = [&](uint32_t cipher, uint32_t keyLen) {
        addSuitesToHelloList(cipher, keyLen, nullptr, rules, offered, helloList, log);
    };
    auto minRsa = [&](uint32_t bits) {
        if (effects.minRsaKeySize == 0 || bits < effects.minRsaKeySize)
            effects.minRsaKeySize = bits;
    };
    if (item.beginsWith("TLS_")) {
        addSuitesToHelloList(kCipherNone, 0, item.getString(), rules, offered, helloList, log);
    } else if (is("RC4") || is("ARC4") || is("ARCFOUR")) {
        if (!rules.afterHelloRetry)
            add(kCipherRc4, 16);
    } else if (is("3DES-CBC") || is("3DES")) {
        if (!rules.afterHelloRetry)
            add(kCipherTripleDes, 24);
    } else if (is("AES128-CBC") || is("AES128")) {
        add(kCipherAes, 16);
    } else if (is("AES256-CBC") || is("AES256")) {
        add(kCipherAes, 32);
    } else if (is("AES")) {
        add(kCipherAes, 32);
        add(kCipherAes, 16);
    } else if (is("GCM")) {
        for (const TlsCipherSuite *s = kSuites; s->id != 0; s++)
            if (isGcmSuite(*s) && tlsSuiteAllowed(*s, rules) && !isOffered(offered, s->id))
                appendSuite(*s, offered, helloList, log);
    } else if (is("RSA512")) {
        minRsa(512);
    } else if (is("RSA1024")) {
        minRsa(1024);
    } else if (is("RSA2048")) {
        minRsa(2048);
    } else if (is("SECURE-RENEGOTIATION")) {
        effects.requireSecureRenegotiation = true;
    } else {
        log.logData("unrecognizedAllowedCipher", item.getString());
    }
}

}  // namespace

const TlsCipherSuite *tlsSuiteTable(uint32_t &count)
{
    count = kSuiteCount;
    return kSuites;
}

const TlsCipherSuite *findTlsSuiteById(uint32_t id)
{
    for (const TlsCipherSuite *s = kSuites; s->id != 0; s++)
        if (s->id == id)
            return s;
    return nullptr;
}

const TlsCipherSuite *findTlsSuiteByName(const char *name)
{
    if (!name)
        return nullptr;
    for (const TlsCipherSuite *s = kSuites; s->id != 0; s++)
        if (std::strcmp(s->name, name) == 0)
            return s;
    return nullptr;
}

TlsCipherSuite tlsNullSuite()
{
    TlsCipherSuite s;
    s.cipher = kCipherPassThrough;
    return s;
}

int tls12PrfHash(const TlsCipherSuite &s) { return s.prfHash == kHashSha384 ? kHashSha384 : kHashSha256; }

bool isWeakSuite(const TlsCipherSuite &s)
{
    return s.cipher == kCipherNone || s.cipher == kCipherPassThrough || s.cipher == kCipherDes ||
           s.cipher == kCipherRc2 || s.cipher == kCipherRc4 || s.cipher == kCipherTripleDes;
}

bool suiteFitsVersion(const TlsCipherSuite &s, uint32_t minor)
{
    if ((s.keyExchange == kKxTls13) != (minor == kMinorTls13))
        return false;
    const bool sha2Mac = !isAeadSuite(s) && (s.macHash == kHashSha256 || s.macHash == kHashSha384);
    return !(isAeadSuite(s) || sha2Mac) || minor >= kMinorTls12;
}

bool suiteInList(const DataBuffer &wireList, uint32_t id)
{
    const unsigned char *p = wireList.getData();
    for (uint32_t i = 0; i + 1 < wireList.getSize(); i += 2)
        if (((uint32_t)p[i] << 8 | p[i + 1]) == id)
            return true;
    return false;
}

const char *tlsVersionName(uint32_t major, uint32_t minor)
{
    static const char *const kNames[] = {"SSL 3.0", "TLS 1.0", "TLS 1.1", "TLS 1.2", "TLS 1.3"};
    if (major != kMajorVersion || minor > kMinorTls13)
        return "NONE";
    return kNames[minor];
}

void tlsVersionText(uint32_t major, uint32_t minor, orvane::StringBuffer &out)
{
    out.clear();
    if (major == kMajorVersion && minor <= kMinorTls13) {
        out.append(tlsVersionName(major, minor));
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "v%u.%u", major, minor);
    out.append(text);
}

const TlsProtocolCode &tlsProtocolCode(uint32_t code)
{
    constexpr size_t n = sizeof kProtocolCodes / sizeof kProtocolCodes[0];
    for (size_t i = 0; i + 1 < n; i++)
        if ((uint32_t)kProtocolCodes[i].code == code)
            return kProtocolCodes[i];
    return kProtocolCodes[n - 1];
}

void applyTlsNoOptions(const orvane::StringBuffer &options, bool &dheAllowed, bool &ecdheAllowed, bool &gcmAllowed)
{
    if (!options.containsSubstring("TLS_NO_"))
        return;
    if (options.containsSubstring("TLS_NO_GCM"))
        gcmAllowed = false;
    if (options.containsSubstring("TLS_NO_DHE"))
        dheAllowed = false;
    if (options.containsSubstring("TLS_NO_ECDHE"))
        ecdheAllowed = false;
}

bool tlsSuiteAllowed(const TlsCipherSuite &s, const TlsSuiteRules &rules)
{
    if (isGcmSuite(s) && !(rules.reqMajor > 2 && rules.reqMinor > 2))
        return false;
    if (isDheSuite(s) && !rules.dheAllowed)
        return false;
    if (isEcdheSuite(s) && !rules.ecdheAllowed)
        return false;
    return !(isGcmSuite(s) && !rules.gcmAllowed);
}

void addSuitesToHelloList(uint32_t cipher, uint32_t keyLen, const char *name, const TlsSuiteRules &rules,
                          std::vector<uint32_t> &offered, DataBuffer &helloList, LogBase &log)
{
    orvane::StringBuffer wanted;
    if (name) {
        wanted.append(name);
        wanted.trimWhitespace();
        wanted.toUpperCase();
    }
    for (const TlsCipherSuite *s = kSuites; s->id != 0; s++) {
        const bool match = name ? wanted.equals(s->name) : (s->cipher == cipher && s->keyLen == keyLen);
        if (match && tlsSuiteAllowed(*s, rules) && !isOffered(offered, s->id))
            appendSuite(*s, offered, helloList, log);
    }
}

void buildClientSuiteList(const char *allowedCiphers, const TlsSuiteRules &rules, std::vector<uint32_t> &offered,
                          DataBuffer &helloList, TlsCipherListEffects &effects, LogBase &log)
{
    orvane::StringBuffer text;
    text.append(allowedCiphers);
    text.trimWhitespace();
    const bool bestPractices = text.equalsNoCase("best-practices");
    if (text.length() == 0 || text.equalsNoCase("all") || bestPractices) {
        if (bestPractices) {
            effects.minRsaKeySize = 1024;
            effects.requireSecureRenegotiation = true;
        }
        if (tlsDebug(log))
            log.logInfo(bestPractices ? "Using best-practices for TLS cipher suites."
                                      : "Allowing all default SSL/TLS cipher suites.");
        addDefaultSuites(rules, offered, helloList, log);
        return;
    }
    if (log.m_verbose)
        log.logData("allowedTlsCiphers", text.getString());
    text.toUpperCase();
    const char *p = text.getString();
    while (true) {
        const char *comma = std::strchr(p, ',');
        orvane::StringBuffer item;
        item.appendN(p, comma ? (uint32_t)(comma - p) : (uint32_t)std::strlen(p));
        item.trimWhitespace();
        applyKeyword(item, rules, offered, helloList, effects, log);
        if (!comma)
            break;
        p = comma + 1;
    }
}
