// libFuzzer target for reading the access token out of a token endpoint's reply: any body is
// read without a crash or a read past its end, the raw value's place lies inside the body, and
// the unescaped token is never longer than that raw value.
// Built by the ORVANE_FUZZ option as fuzz_OAuth2TokenReply.
#include <cstdint>
#include <vector>

#include "FuzzCheck.h"
#include "foundation/StringBuffer.h"
#include "http/client/OAuth2Jwt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    // An exact-size copy, so a read past the end is seen by the address sanitizer.
    std::vector<char> body(data, data + size);
    orvane::StringBuffer token;
    uint32_t begin = 0, end = 0;
    if (extractAccessToken(body.data(), (uint32_t)size, token, &begin, &end)) {
        if (begin > end || end > size)
            fuzzFail("token place outside the body");
        if (token.length() > end - begin)
            fuzzFail("unescaped token longer than its raw text");
    }
    return 0;
}
