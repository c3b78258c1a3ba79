// JWT bearer grant: assertion building and RS256 signing (through the signers' RSA door), the
// form POST of the assertion and the reading of the token reply. The private key, its DER and
// the reply body (which holds the token) stay in secure buffers.
#include "http/client/OAuth2Jwt.h"

#include <cstring>

#include "crypto/hash/HashRegistry.h"
#include "crypto/hash/Sha2.h"
#include "doc/xml/ClsHashtable.h"
#include "foundation/AsciiChar.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "foundation/XString.h"
#include "http/auth/AuthClock.h"
#include "http/auth/AuthRsa.h"
#include "http/client/ClsHttp.h"
#include "http/message/ClsHttpResponse.h"
#include "http/message/UrlObject.h"
#include "http/message/_ovHttpRequest.h"
#include "pki/ClsCert.h"
#include "pki/_ovPublicKey.h"
#include "text/ContentCoding.h"

namespace {

struct SecureBytes : DataBuffer {
    SecureBytes() { m_secure = 1; }
};

bool appendJsonString(const orvane::StringBuffer &value, orvane::StringBuffer &out)
{
    orvane::StringBuffer escaped;
    return escaped.appendSb(value) && escaped.jsonEscape() && out.appendChar('"') && out.appendSb(escaped) &&
           out.appendChar('"');
}

// Posts the two form parameters to the URL through the HTTP object's full-request path; the
// reply's status goes to status and its body, as UTF-8, to replyText. True when a response came
// (any status).
bool postTokenRequest(ClsHttp &http, const orvane::StringBuffer &url, const orvane::StringBuffer &jwt,
                      ProgressEvent *sink, int &status, XString &replyText, LogBase &log)
{
    UrlObject parsed;
    if (!urlObject_loadUrl(parsed, url.getString(), log))
        return false;
    _ovHttpRequest req;
    req.setRequestVerb("POST");
    req.setFromUrl(url.getString(), true, true, log);
    req.setHeaderField("Content-Type", "application/x-www-form-urlencoded", false);
    if (!req.m_body.addParam("grant_type", kJwtBearerGrantType, true, false) ||
        !req.m_body.addParam("assertion", jwt.getString(), true, false))
        return false;
    http.finalizeRequestHeader(req, parsed.getHost().getString(), parsed.getPort(), log);
    ClsHttpResponse *resp = http.fullRequestResponse(parsed, req, sink, log);
    if (!resp)
        return false;
    _clsOwner owner(resp);
    status = resp->statusCode();
    resp->getBodyUtf8(replyText, log);
    // The response object is dropped here; its copy of the body must not outlive the call.
    resp->bodyBuffer().secureClear();
    return true;
}

}  // namespace

const char *oauth2JwtStatusText(OAuth2JwtStatus s)
{
    switch (s) {
    case OAuth2JwtStatus::Ok: return nullptr;
    case OAuth2JwtStatus::NoPrivateKey: return "The certificate has no exportable private key.";
    case OAuth2JwtStatus::SignFailed: return "Failed to sign string.";
    }
    return nullptr;
}

bool appendBase64UrlNoPad(const void *bytes, uint32_t n, orvane::StringBuffer &out)
{
    orvane::StringBuffer enc;
    if (!ContentCoding::encodeBase64Url(bytes, n, enc))
        return false;
    while (enc.length() && enc.lastChar() == '=')
        enc.shorten(1);
    return out.appendSb(enc);
}

bool buildJwtClaimSet(const JwtClaims &claims, int64_t iat, int32_t lifetime, orvane::StringBuffer &out)
{
    out.clear();
    bool ok = out.append("{\"iss\":") && appendJsonString(claims.iss, out) && out.append(",\"scope\":") &&
              appendJsonString(claims.scope, out) && out.append(",\"aud\":") && appendJsonString(claims.aud, out);
    if (claims.sub.length())
        ok = ok && out.append(",\"sub\":") && appendJsonString(claims.sub, out);
    return ok && out.append(",\"exp\":") && out.appendInt64(iat + lifetime) && out.append(",\"iat\":") &&
           out.appendInt64(iat) && out.appendChar('}');
}

OAuth2JwtStatus signJwtRs256(const orvane::StringBuffer &claimSet, _ovPublicKey &privateKey,
                             orvane::StringBuffer &jwtOut, LogBase &log)
{
    jwtOut.clear();
    orvane::StringBuffer header64;
    appendBase64UrlNoPad(kJwtHeaderRs256, static_cast<uint32_t>(std::strlen(kJwtHeaderRs256)), header64);
    log.logDataSb("jwtHeader64", header64);
    jwtOut.appendSb(header64);
    jwtOut.appendChar('.');
    appendBase64UrlNoPad(claimSet.getString(), claimSet.length(), jwtOut);

    SecureBytes keyDer;
    if (!privateKey.toPrivKeyDer(false, keyDer, log))
        return OAuth2JwtStatus::SignFailed;
    unsigned char digest[32];
    sha256OfBytes(reinterpret_cast<const unsigned char *>(jwtOut.getString()), jwtOut.length(), digest);
    DataBuffer sig;
    const AuthRsaStatus st =
        authRsaSignDigest(keyDer, kHashSha256, digest, sizeof(digest), AuthRsaPadding::Pkcs1v15, 0, sig, log);
    if (st != AuthRsaStatus::Ok) {
        jwtOut.clear();
        return OAuth2JwtStatus::SignFailed;
    }
    jwtOut.appendChar('.');
    appendBase64UrlNoPad(sig.getData(), sig.getSize(), jwtOut);
    return OAuth2JwtStatus::Ok;
}

bool extractAccessToken(const char *body, uint32_t n, orvane::StringBuffer &out, uint32_t *begin, uint32_t *end)
{
    static constexpr char kKey[] = "\"access_token\"";
    constexpr uint32_t keyLen = sizeof(kKey) - 1;
    if (!body || n < keyLen)
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(body);
    uint32_t i = 0;
    for (; i + keyLen <= n; ++i) {
        if (std::memcmp(p + i, kKey, keyLen) == 0)
            break;
    }
    if (i + keyLen > n)
        return false;
    i += keyLen;
    while (i < n && isBlank(p[i], BlankSet::SpaceTabCrLf))
        ++i;
    if (i >= n || p[i] != ':')
        return false;
    ++i;
    while (i < n && isBlank(p[i], BlankSet::SpaceTabCrLf))
        ++i;
    if (i >= n || p[i] != '"')
        return false;
    const uint32_t start = ++i;
    // The value ends at the first quote that no backslash escapes.
    while (i < n && p[i] != '"')
        i += (p[i] == '\\') ? 2 : 1;
    if (i > n)
        i = n;
    if (begin)
        *begin = start;
    if (end)
        *end = i;
    return orvane::StringBuffer::appendJsonUnescaped(p + start, i - start, out);
}

bool svcOauthAccessToken(ClsHttp &http, ClsHashtable &claimParams, int numSec, ClsCert *cert, XString &outToken,
                         ProgressEvent *sink, LogBase &log)
{
    JwtClaims claims;
    bool missing = false;
    if (!claimParams.lookupStr("iss", claims.iss)) {
        log.logError("Missing iss param");
        missing = true;
    }
    if (!claimParams.lookupStr("scope", claims.scope)) {
        log.logError("Missing scope param");
        missing = true;
    }
    claimParams.lookupStr("sub", claims.sub);
    claimParams.lookupStr("aud", claims.aud);
    if (claims.aud.length() == 0)
        claims.aud.setString(kOAuth2DefaultTokenUrl);
    if (missing) {
        log.logError("Missing required params");
        return false;
    }
    log.logDataSb("iss", claims.iss);
    log.logDataSb("scope", claims.scope);
    log.logDataSb("sub", claims.sub);
    log.logDataSb("aud", claims.aud);

    orvane::StringBuffer claimSet;
    buildJwtClaimSet(claims, authClockNow(), numSec, claimSet);
    log.logDataSb("jwtClaimSet", claimSet);

    _ovPublicKey key;
    if (!cert || !cert->exportPrivateKey(key, log)) {
        log.logError(oauth2JwtStatusText(OAuth2JwtStatus::NoPrivateKey));
        return false;
    }
    orvane::StringBuffer jwt;
    jwt.setSecure(true);
    const OAuth2JwtStatus st = signJwtRs256(claimSet, key, jwt, log);
    key.clear();
    if (st != OAuth2JwtStatus::Ok) {
        log.logError(oauth2JwtStatusText(st));
        return false;
    }

    int status = 0;
    XString reply;
    reply.setSecureX(true);
    if (!postTokenRequest(http, claims.aud, jwt, sink, status, reply, log))
        return false;
    const orvane::StringBuffer &bodyText = reply.getUtf8Sb();
    orvane::StringBuffer token;
    token.setSecure(true);
    uint32_t tokBegin = 0, tokEnd = 0;
    const bool found = extractAccessToken(bodyText.getString(), bodyText.length(), token, &tokBegin, &tokEnd);
    if (log.m_verbose) {
        // The token is a bearer credential: the logged body carries only its length.
        orvane::StringBuffer shown;
        if (found) {
            shown.appendN(bodyText.getString(), tokBegin);
            shown.append("<token of ");
            shown.appendInt64(tokEnd - tokBegin);
            shown.append(" chars>");
            shown.appendN(bodyText.getString() + tokEnd, bodyText.length() - tokEnd);
        } else {
            shown.appendSb(bodyText);
        }
        log.logDataSb("responseBody", shown);
    }
    if (status < 200 || status > 299) {
        log.logDataInt("responseStatusCode", status);
        log.logError("The token endpoint answered with an error status.");
        return false;
    }
    if (!found) {
        log.logError("access_token not found.");
        return false;
    }
    outToken.appendSbUtf8(token);
    outToken.trimWhitespace();
    return !outToken.isEmpty();
}
