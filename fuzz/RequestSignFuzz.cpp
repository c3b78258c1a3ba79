// libFuzzer target for the request signers' readers of caller and server text: the OAuth
// query reader under oauth1_generate and the AWS canonical query builders and encoder.
// Whatever the text, no crash; HMAC signing always succeeds; the canonical forms only hold
// unreserved characters, '=', '&' and well-formed escapes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "foundation/LogBase.h"
#include "http/auth/AwsSigner.h"
#include "http/auth/OAuth1.h"

namespace {

// Unreserved characters, separators and well-formed %XX escapes with upper-case hex only.
bool onlyCanonicalChars(const orvane::StringBuffer &sb)
{
    const char *s = sb.getString();
    const uint32_t n = sb.length();
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char c = (unsigned char)s[i];
        if (c == '%') {
            if (i + 2 >= n || !std::strchr("0123456789ABCDEF", s[i + 1]) || !std::strchr("0123456789ABCDEF", s[i + 2]))
                return false;
            i += 2;
            continue;
        }
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("-._~=&", c)))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    const char *query = text.c_str();
    LogNull log;

    orvane::StringBuffer raw, decoded, one;
    if (!buildAwsCanonicalQueryString(query, raw, log) || !buildAwsCanonicalQueryParams(query, decoded, log) ||
        !awsUriEncode(query, one))
        fuzzFail("canonical query failed without memory pressure");
    const std::string input(query);
    if (!onlyCanonicalChars(raw) || !onlyCanonicalChars(decoded) || !onlyCanonicalChars(one))
        fuzzFail("canonical query holds an unencoded character");
    if (one.containsChar('&') || one.containsChar('='))
        fuzzFail("encoded component holds a separator");

    OAuth1Params p;
    p.m_method.setString("GET");
    p.m_url.setString(("https://h.example/p?" + input).c_str());
    p.m_consumerKey.setString("ck");
    p.m_consumerSecret.setString("cs");
    p.m_signatureMethod.setString("HMAC-SHA256");
    p.m_timestamp.setString("1");
    p.m_nonce.setString("n");
    if (!oauth1_generate(p, log))
        fuzzFail("HMAC signing failed");
    if (!p.m_signatureBase.beginsWith("GET&https%3A%2F%2Fh.example%2Fp&"))
        fuzzFail("base string lost its URI");
    if (!p.m_authParams.endsWith("\"") || !p.m_authParams.containsSubstring("oauth_signature=\""))
        fuzzFail("header text lost its signature");
    return 0;
}
