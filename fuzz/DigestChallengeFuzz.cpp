// libFuzzer target for the Digest challenge reader and answer: whatever the challenge, no
// crash; every attribute read is a piece of the input; the answer exists exactly when the qop
// offers auth (or nothing) and then carries a 32-digit response.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "auth/DigestAuth.h"
#include "foundation/LogBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    const char *challenge = text.c_str();  // stops at the first NUL, as the callers' texts do

    DigestChallenge ch;
    if (!parseDigestChallenge(challenge, ch))
        fuzzFail("challenge reader failed without memory pressure");
    const std::string input(challenge);
    for (const orvane::StringBuffer *v : {&ch.realm, &ch.nonce, &ch.algorithm, &ch.qop, &ch.opaque})
        if (input.find(v->getString()) == std::string::npos)
            fuzzFail("attribute is not a piece of the challenge");

    orvane::StringBuffer chosen;
    const bool qopOk = chooseDigestQop(ch.qop, chosen);
    orvane::StringBuffer out;
    LogNull log;
    const bool ok = calcDigestAuthHeaderWithCnonce("user", "pass", "GET", "/p", challenge, "0a4f113b", out, log);
    if (ok != qopOk)
        fuzzFail("answer and qop choice disagree");
    if (!ok) {
        if (out.length() != 0)
            fuzzFail("failed answer left output");
        return 0;
    }
    if (!out.beginsWith("Digest username=\"user\", realm=\""))
        fuzzFail("answer does not start with the username");
    // The response is the digest of the attributes as read.
    unsigned char ha1[16];
    char resp[33];
    const char *alg = ch.algorithm.length() ? ch.algorithm.getString() : "md5";
    calcDigestHA1(alg, "user", ch.realm.getString(), "pass", ch.nonce.getString(), "0a4f113b", ha1);
    calcDigestResponse(ha1, ch.nonce.getString(), "00000001", "0a4f113b", chosen.getString(), "GET", "/p", resp);
    if (!out.containsSubstring((std::string(", response=\"") + resp + "\"").c_str()))
        fuzzFail("answer does not carry the response of the attributes read");
    return 0;
}
