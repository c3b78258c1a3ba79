// Service-account access tokens by the OAuth 2.0 JWT bearer grant: the RS256-signed assertion
// (header, claim set, signature), the token request posted to the audience URL and the
// "access_token" read from the reply.
#pragma once
#include <cstdint>

#include "foundation/StringBuffer.h"

class ClsCert;
class ClsHashtable;
class ClsHttp;
class LogBase;
class ProgressEvent;
class XString;
class _ovPublicKey;

// The token endpoint, and the audience, when the claims name none.
inline constexpr const char *kOAuth2DefaultTokenUrl = "https://oauth2.googleapis.com/token";
inline constexpr const char *kJwtBearerGrantType = "urn:ietf:params:oauth:grant-type:jwt-bearer";
inline constexpr const char *kJwtHeaderRs256 = "{\"alg\":\"RS256\",\"typ\":\"JWT\"}";

enum class OAuth2JwtStatus {
    Ok = 0,
    NoPrivateKey,  // the certificate object has no private key to export
    SignFailed,  // the key is not an RSA private key, or the signature failed
};
// The log text of a failure; null for Ok.
const char *oauth2JwtStatusText(OAuth2JwtStatus s);

struct JwtClaims {
    orvane::StringBuffer iss;
    orvane::StringBuffer scope;
    orvane::StringBuffer sub;  // left out of the claim set when empty
    orvane::StringBuffer aud;
};

// base64url (RFC 4648 section 5) without '=' padding, appended to out.
bool appendBase64UrlNoPad(const void *bytes, uint32_t n, orvane::StringBuffer &out);

// The claim set {"iss","scope","aud"[,"sub"],"exp","iat"} with every text value JSON-escaped,
// so no value can end its string or add members; exp = iat + lifetime. Replaces out.
bool buildJwtClaimSet(const JwtClaims &claims, int64_t iat, int32_t lifetime, orvane::StringBuffer &out);

// header64 "." claims64 "." base64url(RSASSA-PKCS1-v1_5 SHA-256 signature) into jwtOut
// (replaced). The header part is logged as "jwtHeader64".
OAuth2JwtStatus signJwtRs256(const orvane::StringBuffer &claimSet, _ovPublicKey &privateKey,
                             orvane::StringBuffer &jwtOut, LogBase &log);

// The string value of the first "access_token" member of a reply body, JSON escapes resolved,
// appended to out. begin and end give the raw value's place in the body (for masking). False
// when the member or a string value after it is missing.
bool extractAccessToken(const char *body, uint32_t n, orvane::StringBuffer &out, uint32_t *begin, uint32_t *end);

// The whole operation under the caller's lock: claims from the table ("iss" and "scope"
// required), the signed JWT, the POST to the audience, the token into outToken (appended, then
// trimmed). Fails on any error status of the reply, even when it carries a token.
bool svcOauthAccessToken(ClsHttp &http, ClsHashtable &claimParams, int numSec, ClsCert *cert, XString &outToken,
                         ProgressEvent *sink, LogBase &log);
