// oauth1_generate: collects the request's parameters, signs the RFC 5849 base string and
// writes the Authorization parameter text. What is signed follows the RFC: query names keep
// their case and the Authorization realm is never part of the base string; the header text
// keeps the collection order and the values as given.
#include "http/auth/OAuth1.h"

#include <array>
#include <cstring>

#include "crypto/hash/HashRegistry.h"
#include "crypto/hash/Hmac.h"
#include "foundation/LogBase.h"
#include "foundation/StringPair.h"
#include "http/auth/AuthClock.h"
#include "http/auth/AuthRsa.h"
#include "text/UrlEncode.h"

namespace {

constexpr const char *kRealm = "realm";
constexpr uint32_t kMaxDigest = 64;

// Host-name fragments of services that want oauth_token in the header even without the
// option. None is configured: the option "INCLUDE_OAUTH_TOKEN" is the one switch.
constexpr std::array<const char *, 0> kTokenServiceKeywords{};

bool urlHasTokenServiceKeyword(const orvane::StringBuffer &url)
{
    for (const char *k : kTokenServiceKeywords)
        if (url.containsSubstringNoCase(k))
            return true;
    return false;
}

// One collected parameter and whether it is the Authorization realm (sent, never signed).
struct Collected {
    ExtPtrArray sign;
    ExtPtrArray send;
    Collected()
    {
        sign.m_ownsObjects = true;
        send.m_ownsObjects = true;
    }
    bool add(const char *name, const char *value, bool signIt)
    {
        StringPair *s = StringPair::createNewObject(name, value);
        if (!s || !send.appendObject(s)) {
            delete s;
            return false;
        }
        if (!signIt)
            return true;
        StringPair *t = StringPair::createNewObject(name, value);
        if (!t || !sign.appendObject(t)) {
            delete t;
            return false;
        }
        return true;
    }
};

bool encodeInPlace(orvane::StringBuffer *sb)
{
    if (!sb)
        return false;
    orvane::StringBuffer enc;
    if (!urlEncodeUnreserved(sb->getString(), sb->length(), enc))
        return false;
    sb->moveFrom(enc);
    return true;
}

bool appendEncoded(const orvane::StringBuffer &text, orvane::StringBuffer &out)
{
    return urlEncodeUnreserved(text.getString(), text.length(), out);
}

bool collectQueryParams(const orvane::StringBuffer &url, Collected &c, LogBase &log)
{
    LogContextExitor ctx(log, "paramsFromUrl");
    const char *q = url.findChar('?');
    if (!q)
        return true;
    orvane::StringBuffer query(q + 1);
    query.chopAtFirstChar('#');
    ExtPtrArraySb pieces;
    pieces.m_ownsObjects = true;
    if (!query.split(pieces, '&', true, true))
        return false;
    bool ok = true;
    for (int i = 0; i < pieces.getSize() && ok; ++i) {
        orvane::StringBuffer *piece = pieces.sbAt(i);
        if (!piece || piece->length() == 0 || piece->charAt(0) == '=')
            continue;
        orvane::StringBuffer name, value;
        if (piece->containsChar('='))
            piece->splitAtFirstChar('=', name, value);
        else
            name.setSb(*piece);
        ok = name.urlDecode() && value.urlDecode();
        if (!ok || name.length() == 0)
            continue;
        log.logDataSb("paramName", name);
        log.logDataSb("paramValue", value);
        ok = c.add(name.getString(), value.getString(), true);
    }
    pieces.removeAllSbs();
    return ok;
}

OAuth1Status fail(OAuth1Status s, LogBase &log)
{
    log.logError(oauth1StatusText(s));
    return s;
}

OAuth1Status signBaseString(OAuth1Params &p, LogBase &log)
{
    const orvane::StringBuffer &method = p.m_signatureMethod;
    const auto *base = reinterpret_cast<const unsigned char *>(p.m_signatureBase.getString());
    const uint32_t baseLen = p.m_signatureBase.length();
    unsigned char mac[kMaxDigest];

    if (method.equals("HMAC-SHA1") || method.equals("HMAC-SHA256")) {
        const int id = method.equals("HMAC-SHA1") ? kHashSha1 : kHashSha256;
        p.m_hmacKey.setSecure(true);
        if (!appendEncoded(p.m_consumerSecret, p.m_hmacKey) || !p.m_hmacKey.appendChar('&') ||
            !appendEncoded(p.m_tokenSecret, p.m_hmacKey))
            return fail(OAuth1Status::OutOfMemory, log);
        if (!hmacBytes(base, baseLen, reinterpret_cast<const unsigned char *>(p.m_hmacKey.getString()),
                       (int32_t)p.m_hmacKey.length(), id, mac, log))
            return fail(OAuth1Status::OutOfMemory, log);
        if (!p.m_signatureBase64.appendBase64(mac, hashAlgorithmLength(id)))
            return fail(OAuth1Status::OutOfMemory, log);
        return OAuth1Status::Ok;
    }
    if (method.equals("PLAINTEXT"))
        return fail(OAuth1Status::Plaintext, log);
    if (!method.beginsWith("RSA-"))
        return fail(OAuth1Status::UnknownMethod, log);

    const int id = method.beginsWith("RSA-SHA2") ? kHashSha256 : kHashSha1;
    if (p.m_rsaKey.getSize() == 0)
        return fail(OAuth1Status::NoRsaKey, log);
    hashBytes(base, baseLen, id, mac);
    DataBuffer sig;
    switch (authRsaSignDigest(p.m_rsaKey, id, mac, hashAlgorithmLength(id), AuthRsaPadding::Pkcs1v15, 0, sig, log)) {
    case AuthRsaStatus::Ok: break;
    case AuthRsaStatus::BadKey: return fail(OAuth1Status::BadRsaKey, log);
    case AuthRsaStatus::SignFailed: return fail(OAuth1Status::RsaSignFailed, log);
    }
    if (!p.m_signatureBase64.appendBase64(sig.getData(), sig.getSize()))
        return fail(OAuth1Status::OutOfMemory, log);
    return OAuth1Status::Ok;
}

}  // namespace

const char *oauth1StatusText(OAuth1Status s)
{
    switch (s) {
    case OAuth1Status::Ok: return "Success.";
    case OAuth1Status::OutOfMemory: return "Out of memory.";
    case OAuth1Status::Plaintext: return "Unrecognized OAUTH PLAINTEXT method not yet implemented";
    case OAuth1Status::NoRsaKey: return "No RSA key has been provided for OAUTH RSA-SHA*.";
    case OAuth1Status::BadRsaKey: return "Failed to parse RSA key for OAUTH RSA-SHA*.";
    case OAuth1Status::RsaSignFailed: return "Failed to create the RSA signature for OAUTH.";
    case OAuth1Status::UnknownMethod: return "Unrecognized OAUTH signature method";
    }
    return "";
}

OAuth1Params::OAuth1Params()
{
    m_extraParams.m_ownsObjects = true;
    m_consumerSecret.setSecure(true);
    m_tokenSecret.setSecure(true);
    m_hmacKey.setSecure(true);
    m_rsaKey.m_secure = true;
}

OAuth1Params::~OAuth1Params() { clearSecrets(); }

bool OAuth1Params::addExtraParam(const char *name, const char *value)
{
    StringPair *p = StringPair::createNewObject(name, value);
    if (!p || !m_extraParams.appendObject(p)) {
        delete p;
        return false;
    }
    return true;
}

void OAuth1Params::clearExtraParams() { m_extraParams.removeAllObjects(); }

void OAuth1Params::clearSecrets()
{
    m_consumerSecret.secureClear();
    m_tokenSecret.secureClear();
    m_hmacKey.secureClear();
    m_rsaKey.secureClear();
}

int OAuth1Params::compare(const StringPair &a, const StringPair &b)
{
    const int c = std::strcmp(a.getKey(), b.getKey());
    return c != 0 ? c : std::strcmp(a.getValue(), b.getValue());
}

int OAuth1Params::qsortCompare(int mode, const void *a, const void *b)
{
    if (!a || !b)
        return 0;
    const auto *pa = *static_cast<const StringPair *const *>(a);
    const auto *pb = *static_cast<const StringPair *const *>(b);
    if (!pa || !pb)
        return 0;
    const int c = compare(*pa, *pb);
    return mode == 2 ? -c : c;
}

bool oauth1_generate(OAuth1Params &p, LogBase &log)
{
    LogContextExitor ctx(log, "oauth1_generate");
    log.logDataSb("m_url", p.m_url);
    orvane::StringBuffer baseUri;
    baseUri.setSb(p.m_url);
    baseUri.chopAtFirstChar('?');
    log.logDataSb("url_no_params", baseUri);
    const bool tokenService = urlHasTokenServiceKeyword(p.m_url);
    const bool includeRealm = log.m_options.containsSubstring("INCLUDE_REALM");
    const bool includeToken = tokenService || log.m_options.containsSubstringNoCase("INCLUDE_OAUTH_TOKEN");

    p.m_signatureBase.clear();
    p.m_hmacKey.secureClear();
    p.m_signatureBase64.clear();
    p.m_normalizedParams.clear();
    p.m_encodedSignature.clear();
    p.m_authParams.clear();

    Collected c;
    bool ok = true;
    for (int i = 0; i < p.m_extraParams.getSize() && ok; ++i) {
        auto *e = static_cast<StringPair *>(p.m_extraParams.elementAt(i));
        if (!e || e->getKey()[0] == 0)
            continue;
        // An extra parameter named realm is written as the header's realm, which is not signed.
        ok = c.add(e->getKey(), e->getValue(), std::strcmp(e->getKey(), kRealm) != 0);
    }
    ok = ok && collectQueryParams(p.m_url, c, log);

    auto protocol = [&](const char *name, const orvane::StringBuffer &value, bool signIt = true) {
        if (ok && value.length() != 0)
            ok = c.add(name, value.getString(), signIt);
    };
    protocol("oauth_consumer_key", p.m_consumerKey);
    protocol("oauth_nonce", p.m_nonce);
    if (ok && p.m_includeBodyHash) {
        orvane::StringBuffer b64;
        ok = b64.appendBase64(p.m_bodyHash.getData(), p.m_bodyHash.getSize()) &&
             c.add("oauth_body_hash", b64.getString(), true);
    }
    orvane::StringBuffer timestamp;
    if (p.m_timestamp.equalsNoCase("auto"))
        timestamp.appendInt64(authClockNow());
    else
        timestamp.setSb(p.m_timestamp);
    protocol("oauth_timestamp", timestamp);
    protocol("oauth_signature_method", p.m_signatureMethod);
    protocol("oauth_verifier", p.m_verifier);
    protocol("oauth_token", p.m_token);
    if (includeRealm)
        protocol(kRealm, p.m_realm, false);
    if (p.m_verifier.length() == 0)
        protocol("oauth_callback", p.m_callback);
    protocol("oauth_version", p.m_version);
    if (!ok) {
        log.logError(oauth1StatusText(OAuth1Status::OutOfMemory));
        return false;
    }

    for (int i = 0; i < c.sign.getSize() && ok; ++i) {
        auto *e = static_cast<StringPair *>(c.sign.elementAt(i));
        ok = e && encodeInPlace(e->getKeyBuf()) && encodeInPlace(e->getValueBuf());
    }
    c.sign.sortObjects(1, &p);
    for (int i = 0; i < c.sign.getSize() && ok; ++i) {
        auto *e = static_cast<StringPair *>(c.sign.elementAt(i));
        if (i)
            ok = p.m_normalizedParams.appendChar('&');
        ok = ok && p.m_normalizedParams.append3(e->getKey(), "=", e->getValue());
    }

    orvane::StringBuffer encodedUri, encodedParams;
    ok = ok && appendEncoded(baseUri, encodedUri) && appendEncoded(p.m_normalizedParams, encodedParams);
    ok = ok && p.m_signatureBase.appendSb(p.m_method) && p.m_signatureBase.appendChar('&') &&
         p.m_signatureBase.appendSb(encodedUri) && p.m_signatureBase.appendChar('&') &&
         p.m_signatureBase.appendSb(encodedParams);
    if (!ok) {
        log.logError(oauth1StatusText(OAuth1Status::OutOfMemory));
        return false;
    }
    if (log.m_verbose) {
        log.logDataSb("baseStringURI_encoded", encodedUri);
        log.logDataSb("normalizedParams", p.m_normalizedParams);
        log.logDataSb("normalizedParams_encoded", encodedParams);
        log.logDataSb("signatureBaseString", p.m_signatureBase);
    }

    if (signBaseString(p, log) != OAuth1Status::Ok)
        return false;
    log.logDataSb("oauth_signature", p.m_signatureBase64);
    // Base64 holds no ',' so the unreserved set is the whole encoding here.
    if (!appendEncoded(p.m_signatureBase64, p.m_encodedSignature)) {
        log.logError(oauth1StatusText(OAuth1Status::OutOfMemory));
        return false;
    }

    for (int i = 0; i < c.send.getSize() && ok; ++i) {
        auto *e = static_cast<StringPair *>(c.send.elementAt(i));
        const char *name = e ? e->getKey() : "";
        const bool isToken = std::strcmp(name, "oauth_token") == 0;
        if (std::strncmp(name, "oauth_", 6) != 0 && std::strcmp(name, kRealm) != 0)
            continue;
        if (isToken && !includeToken)
            continue;
        ok = p.m_authParams.append3(name, "=\"", e->getValue()) && p.m_authParams.append("\", ");
    }
    ok = ok && p.m_authParams.append3("oauth_signature=\"", p.m_encodedSignature.getString(), "\"");
    if (!ok) {
        log.logError(oauth1StatusText(OAuth1Status::OutOfMemory));
        return false;
    }
    return true;
}
