// OAuth 1.0a request signatures (RFC 5849): the parameter record and oauth1_generate, which
// signs with HMAC-SHA1, HMAC-SHA256, RSA-SHA1 or RSA-SHA256 and produces the parameter text
// that follows "OAuth " in the Authorization header.
#pragma once
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/OrvaneQSorter.h"
#include "foundation/StringBuffer.h"

class LogBase;
class StringPair;

enum class OAuth1Status {
    Ok = 0,
    OutOfMemory,
    Plaintext,  // PLAINTEXT is refused
    NoRsaKey,
    BadRsaKey,
    RsaSignFailed,
    UnknownMethod,
};
const char *oauth1StatusText(OAuth1Status s);

class OAuth1Params : public OrvaneQSorter {
public:
    OAuth1Params();
    ~OAuth1Params() override;
    OAuth1Params(const OAuth1Params &) = delete;
    OAuth1Params &operator=(const OAuth1Params &) = delete;

    // Name and value appended to the extra parameters; false when memory runs out.
    bool addExtraParam(const char *name, const char *value);
    void clearExtraParams();
    // Wipes both secrets and the RSA key.
    void clearSecrets();

    // Byte order of the names, then of the values; for sorting arrays of StringPair pointers.
    static int compare(const StringPair &a, const StringPair &b);
    int qsortCompare(int mode, const void *a, const void *b) override;

    // ---- Inputs ----
    orvane::StringBuffer m_method;
    orvane::StringBuffer m_version;
    orvane::StringBuffer m_url;
    ExtPtrArray m_extraParams;  // owning, StringPair
    orvane::StringBuffer m_realm;
    orvane::StringBuffer m_consumerKey;
    orvane::StringBuffer m_consumerSecret;
    orvane::StringBuffer m_token;
    orvane::StringBuffer m_tokenSecret;
    orvane::StringBuffer m_signatureMethod;
    orvane::StringBuffer m_timestamp;  // decimal seconds, or "auto"
    orvane::StringBuffer m_nonce;
    orvane::StringBuffer m_callback;
    orvane::StringBuffer m_verifier;
    uint32_t m_includeBodyHash = 0;
    DataBuffer m_bodyHash;
    DataBuffer m_rsaKey;  // private key DER, PKCS#1 or PKCS#8

    // ---- Outputs of the last oauth1_generate ----
    orvane::StringBuffer m_signatureBase;
    orvane::StringBuffer m_hmacKey;
    orvane::StringBuffer m_signatureBase64;
    orvane::StringBuffer m_normalizedParams;
    orvane::StringBuffer m_encodedSignature;
    orvane::StringBuffer m_authParams;
};

// Signs the request described by the parameters. The log's option list may hold
// "INCLUDE_REALM" (send the realm) and "INCLUDE_OAUTH_TOKEN" (send oauth_token).
bool oauth1_generate(OAuth1Params &params, LogBase &log);
