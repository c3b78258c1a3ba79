// HTTP Digest answers. The challenge is read as a list of name=value pieces separated by ','
// or ';' outside double quotes, so quoted realm, nonce, opaque and qop values keep their
// commas and are hashed and echoed exactly as the server sent them.
#include "auth/DigestAuth.h"

#include <cstring>
#include <string_view>

#include "crypto/hash/Md5.h"
#include "crypto/random/RandomSource.h"
#include "foundation/AsciiChar.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"

namespace {

constexpr const char *kNonceCount = "00000001";
constexpr const char *kHeaderName = "WWW-Authenticate:";
constexpr const char kHexLower[] = "0123456789abcdef";

// name="value" with the value as read: quoted values of the challenge keep their escapes.
bool appendQuoted(orvane::StringBuffer &out, const char *name, const char *value)
{
    return out.append(name) && out.append("=\"") && out.append(value ? value : "") && out.appendChar('"');
}

std::string_view trimView(std::string_view v)
{
    while (!v.empty() && isBlank(v.front(), BlankSet::SpaceTabCrLf))
        v.remove_prefix(1);
    while (!v.empty() && isBlank(v.back(), BlankSet::SpaceTabCrLf))
        v.remove_suffix(1);
    return v;
}

void hexLower(const unsigned char *bytes, size_t n, char *out)
{
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = kHexLower[bytes[i] >> 4];
        out[2 * i + 1] = kHexLower[bytes[i] & 0xF];
    }
    out[2 * n] = 0;
}

// The value of one attribute piece: trimmed, one leading and one trailing double quote removed,
// trimmed again (blanks between a closing quote and the separator are list whitespace).
std::string_view attributeValue(std::string_view v)
{
    v = trimView(v);
    if (!v.empty() && v.front() == '"')
        v.remove_prefix(1);
    if (!v.empty() && v.back() == '"')
        v.remove_suffix(1);
    return trimView(v);
}

// False only when memory runs out.
bool takeAttribute(std::string_view piece, DigestChallenge &out, bool *seen)
{
    const size_t eq = piece.find('=');
    if (eq == std::string_view::npos)
        return true;
    const std::string_view name = trimView(piece.substr(0, eq));
    const std::string_view value = attributeValue(piece.substr(eq + 1));
    static const char *const kNames[5] = {"realm", "nonce", "algorithm", "qop", "opaque"};
    orvane::StringBuffer *const slots[5] = {&out.realm, &out.nonce, &out.algorithm, &out.qop, &out.opaque};
    for (int i = 0; i < 5; ++i) {
        if (seen[i] || !asciiEqualsNoCase(name, kNames[i]))
            continue;
        seen[i] = true;  // the first piece of a name counts
        return slots[i]->appendN(value.data(), (uint32_t)value.size());
    }
    return true;
}

}  // namespace

const char *digestStatusText(DigestStatus s)
{
    switch (s) {
    case DigestStatus::Ok: return "Success.";
    case DigestStatus::UnsupportedQop: return "Unsupported qop for HTTP digest authentication.";
    case DigestStatus::RandomFailed: return "Failed to generate random bytes.";
    case DigestStatus::OutOfMemory: return "Out of memory.";
    }
    return "";
}

bool parseDigestChallenge(const char *challenge, DigestChallenge &out)
{
    out.realm.clear();
    out.nonce.clear();
    out.algorithm.clear();
    out.qop.clear();
    out.opaque.clear();
    std::string_view text = trimView(challenge ? std::string_view(challenge) : std::string_view());
    const size_t nameLen = std::strlen(kHeaderName);
    if (text.substr(0, nameLen) == kHeaderName)
        text = trimView(text.substr(nameLen));

    // The scheme word is its own piece only when written exactly "Digest " (as servers send it);
    // otherwise it stays glued to the first attribute, which then reads as absent.
    const size_t scheme = text.find("Digest ");
    size_t schemeEnd = scheme == std::string_view::npos ? std::string_view::npos : scheme + 6;

    bool seen[5] = {false, false, false, false, false};
    bool ok = true;
    bool inQuotes = false;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        const bool atEnd = i == text.size();
        const char c = atEnd ? 0 : text[i];
        if (!atEnd && inQuotes) {
            if (c == '\\' && i + 1 < text.size())
                ++i;  // an escaped character never ends the quote
            else if (c == '"')
                inQuotes = false;
            continue;
        }
        if (!atEnd && c == '"') {
            inQuotes = true;
            continue;
        }
        if (atEnd || c == ',' || c == ';' || i == schemeEnd) {
            ok = takeAttribute(text.substr(start, i - start), out, seen) && ok;
            start = i + 1;
            if (i == schemeEnd)
                schemeEnd = std::string_view::npos;
        }
    }
    return ok;
}

bool chooseDigestQop(const orvane::StringBuffer &qopList, orvane::StringBuffer &chosen)
{
    chosen.clear();
    const std::string_view list(qopList.getString(), qopList.length());
    if (trimView(list).empty())
        return true;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string_view::npos)
            comma = list.size();
        const std::string_view token = trimView(list.substr(start, comma - start));
        if (asciiEqualsNoCase(token, "auth"))
            return chosen.appendN(token.data(), (uint32_t)token.size());
        start = comma + 1;
    }
    return false;
}

void calcDigestHA1(const char *algorithm, const char *login, const char *realm, const char *password, const char *nonce,
                   const char *cnonce, unsigned char *out16)
{
    _ovMd5 md5;
    md5.initialize();
    auto feed = [&md5](const char *s) {
        if (s)
            md5.update(reinterpret_cast<const unsigned char *>(s), std::strlen(s));
    };
    feed(login);
    feed(":");
    feed(realm);
    feed(":");
    feed(password);
    md5.final(out16);
    if (!algorithm || !asciiEqualsNoCase(trimView(algorithm), "md5-sess"))
        return;

    char hex[33];
    hexLower(out16, 16, hex);
    md5.initialize();
    feed(hex);
    feed(":");
    feed(nonce);
    feed(":");
    feed(cnonce);
    md5.final(out16);
    secureWipe(hex, sizeof(hex));
}

void calcDigestResponse(const unsigned char *ha1, const char *nonce, const char *nonceCount, const char *cnonce,
                        const char *qop, const char *method, const char *uri, char *out33)
{
    _ovMd5 md5;
    auto feed = [&md5](const char *s) {
        if (s)
            md5.update(reinterpret_cast<const unsigned char *>(s), std::strlen(s));
    };
    unsigned char digest[16];
    char ha2Hex[33];
    md5.initialize();
    feed(method);
    feed(":");
    feed(uri);
    md5.final(digest);
    hexLower(digest, 16, ha2Hex);

    char ha1Hex[33];
    hexLower(ha1, 16, ha1Hex);
    md5.initialize();
    feed(ha1Hex);
    feed(":");
    feed(nonce);
    feed(":");
    if (qop && *qop) {
        feed(nonceCount);
        feed(":");
        feed(cnonce);
        feed(":");
        feed(qop);
        feed(":");
    }
    feed(ha2Hex);
    md5.final(digest);
    hexLower(digest, 16, out33);
    secureWipe(ha1Hex, sizeof(ha1Hex));
}

bool calcDigestAuthHeaderWithCnonce(const char *login, const char *password, const char *method, const char *uri,
                                    const char *challenge, const char *cnonce, orvane::StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "calcDigestAuthHeader");
    {
        LogContextExitor params(log, "params");
        log.logData("login", login ? login : "");
        log.logData("httpMethod", method ? method : "");
        log.logData("httpUri", uri ? uri : "");
    }
    out.clear();
    log.logData("WwwAuthenticate", challenge ? challenge : "");

    DigestChallenge ch;
    if (!parseDigestChallenge(challenge, ch)) {
        log.logError(digestStatusText(DigestStatus::OutOfMemory));
        return false;
    }
    log.logDataSb("realm", ch.realm);
    log.logDataSb("nonce", ch.nonce);
    log.logDataSb("algorithm", ch.algorithm);
    log.logDataSb("qop", ch.qop);

    orvane::StringBuffer qop;
    if (!chooseDigestQop(ch.qop, qop)) {
        log.logError(digestStatusText(DigestStatus::UnsupportedQop));
        return false;
    }
    orvane::StringBuffer algorithm;
    algorithm.setSb(ch.algorithm);
    algorithm.trimWhitespace();
    if (algorithm.length() == 0)
        algorithm.setString("md5");

    unsigned char ha1[16];
    calcDigestHA1(algorithm.getString(), login, ch.realm.getString(), password, ch.nonce.getString(), cnonce, ha1);
    char response[33];
    calcDigestResponse(ha1, ch.nonce.getString(), kNonceCount, cnonce, qop.getString(), method, uri, response);
    secureWipe(ha1, sizeof(ha1));

    bool ok = out.append("Digest ");
    ok = ok && appendQuoted(out, "username", login ? login : "");
    ok = ok && out.append(", ") && appendQuoted(out, "realm", ch.realm.getString());
    ok = ok && out.append(", ") && appendQuoted(out, "nonce", ch.nonce.getString());
    ok = ok && out.append(", ") && appendQuoted(out, "uri", uri ? uri : "");
    if (ch.algorithm.length() != 0) {
        orvane::StringBuffer asReceived;
        asReceived.setSb(ch.algorithm);
        asReceived.trimWhitespace();
        ok = ok && out.append(", ") && appendQuoted(out, "algorithm", asReceived.getString());
    }
    if (qop.length() != 0) {
        ok = ok && out.append(", qop=") && out.appendSb(qop);
        ok = ok && out.append(", nc=") && out.append(kNonceCount);
        ok = ok && out.append(", ") && appendQuoted(out, "cnonce", cnonce ? cnonce : "");
    }
    ok = ok && out.append(", ") && appendQuoted(out, "response", response);
    if (ch.opaque.length() != 0)
        ok = ok && out.append(", ") && appendQuoted(out, "opaque", ch.opaque.getString());
    if (!ok) {
        out.clear();
        log.logError(digestStatusText(DigestStatus::OutOfMemory));
        return false;
    }
    if (log.m_verbose)
        log.logDataSb("AuthorizationHdr", out);
    return true;
}

bool calcDigestAuthHeader(const char *login, const char *password, const char *method, const char *uri,
                          const char *challenge, orvane::StringBuffer &out, LogBase &log)
{
    unsigned char raw[4];
    if (!fillRandomBytes(sizeof(raw), raw)) {
        out.clear();
        log.logError(digestStatusText(DigestStatus::RandomFailed));
        return false;
    }
    char cnonce[9];
    hexLower(raw, sizeof(raw), cnonce);
    return calcDigestAuthHeaderWithCnonce(login, password, method, uri, challenge, cnonce, out, log);
}
