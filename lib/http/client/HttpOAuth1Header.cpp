// The OAuth 1.0a Authorization value of a request: the options' parameters completed with the
// verb, the URL, a fresh timestamp and nonce, and the body hash when asked for.
#include "crypto/hash/Sha2.h"
#include "crypto/random/RandomSource.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "http/auth/OAuth1.h"
#include "http/client/HttpControl.h"
#include "http/client/HttpEngine.h"
#include "http/client/HttpHostAuth.h"
#include "services/OrvaneSysTime.h"

using orvane::StringBuffer;

namespace {

constexpr uint32_t kNonceRandomBytes = 16;

}  // namespace

bool addOAuth1Header(HttpControl &opts, const char *url, const char *verb, const DataBuffer *bodyHash,
                     StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "addOAuth1Header");
    OAuth1Params &p = opts.m_oauth1;
    p.m_method.setString(verb ? verb : "GET");
    p.m_url.setString(url ? url : "");
    // That service's URLs are signed without the verifier.
    if (isSocialNetworkHost(url))
        p.m_verifier.clear();

    UnixTimeValue now;
    getCurrentGmtUnixTime(now);
    p.m_timestamp.clear();
    p.m_timestamp.appendInt64(now.seconds);

    DataBuffer seed;
    seed.append(p.m_timestamp.getString(), p.m_timestamp.length());
    if (!appendRandomBytesLogged(kNonceRandomBytes, seed, log))
        return false;
    seed.append(p.m_url.getString(), p.m_url.length());
    unsigned char digest[20];
    sha1OfBytes(seed.getData(), seed.getSize(), digest);
    p.m_nonce.clear();
    p.m_nonce.appendHexBytes(digest, sizeof digest, false);

    if (p.m_consumerKey.length())
        log.logDataSb("consumerKey", p.m_consumerKey);
    if (p.m_realm.length())
        log.logDataSb("realm", p.m_realm);
    if (p.m_verifier.length())
        log.logDataSb("verifier", p.m_verifier);
    if (p.m_callback.length())
        log.logDataSb("callback", p.m_callback);
    p.m_bodyHash.clear();
    if (p.m_includeBodyHash && bodyHash)
        p.m_bodyHash.appendBuffer(*bodyHash);
    if (p.m_signatureMethod.length() == 0)
        p.m_signatureMethod.setString("HMAC-SHA1");
    if (!oauth1_generate(p, log)) {
        log.logError("Failed to generate OAuth1 Authorization header.");
        return false;
    }
    out.append("OAuth ");
    out.appendSb(p.m_authParams);
    StringBuffer shown;
    shown.appendSb(p.m_authParams);
    shown.replaceAll(", ", "\r\n");
    log.logDataSb("oauth1_authorization_header", shown);
    return true;
}
