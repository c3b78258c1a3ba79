// libFuzzer target for what the document-service login reads from its peers: the site's
// WWW-Authenticate value, the token service's reply and a sign-in base URL. Any input parses or
// fails without a crash; an endpoint is a quote-free piece of the value; a masked reply never
// yields a token other than the mask. Built as fuzz_SharePointReply; run with -max_len=4096.
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "http/client/SharePointAuth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1u << 16)
        return 0;
    // Pieces separated by NUL bytes: WWW-Authenticate value, token reply, base URL.
    const std::string input(reinterpret_cast<const char *>(data), size);
    std::string pieces[3];
    size_t at = 0;
    for (int i = 0; i < 3 && at <= input.size(); ++i) {
        const size_t end = std::min(input.find('\0', at), input.size());
        pieces[i] = input.substr(at, end - at);
        at = end + 1;
    }
    LogNull log;

    orvane::StringBuffer www, endpoint;
    www.setString(pieces[0].c_str());
    if (SharePointAuth::endpointFromWwwAuthenticate(www, endpoint)) {
        if (endpoint.containsChar('"'))
            fuzzFail("endpoint holds a quote");
        if (!pieces[0].empty() && pieces[0].find(endpoint.getString()) == std::string::npos)
            fuzzFail("endpoint is not a piece of the value");
    }

    XString reply(pieces[1].c_str());
    orvane::StringBuffer token, masked;
    const bool found = SharePointAuth::extractBinarySecurityToken(reply, token, log);
    if (SharePointAuth::maskedTokenReply(reply, masked)) {
        XString again(masked.getString());
        orvane::StringBuffer second;
        if (SharePointAuth::extractBinarySecurityToken(again, second, log) && !second.equals("****"))
            fuzzFail("a masked reply still yields a token");
    } else if (found) {
        fuzzFail("a reply with a token could not be masked");
    }

    orvane::StringBuffer base, baseAgain;
    if (SharePointAuth::normalizeSignInBaseUrl(pieces[2].c_str(), base) &&
        (!SharePointAuth::normalizeSignInBaseUrl(base.getString(), baseAgain) || !baseAgain.equalsSb(base)))
        fuzzFail("a normalised base URL does not normalise to itself");
    return 0;
}
