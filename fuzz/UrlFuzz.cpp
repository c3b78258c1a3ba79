// libFuzzer target for URL decoding: any text decodes without a crash (both decoders, whose rules
// for bad escapes differ), and bytes encoded by each URL encoder decode back to themselves.
#include "FuzzCheck.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "text/UrlEncode.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Encoder = bool (*)(const void *, uint32_t, orvane::StringBuffer &);
struct Form {
    Encoder encode;
    bool keepsPlus;  // leaves '+' as it is, which decoding reads as a space
};
constexpr Form kForms[] = {
    {urlEncodeUnreserved, false}, {urlEncodeRfc1738, true}, {urlEncodeRfc2396, false}, {urlEncodeStd, false}};

bool sameBytes(const DataBuffer &db, const void *p, size_t n)
{
    return db.getSize() == n && (n == 0 || std::memcmp(db.getData(), p, n) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    // The decoders read a zero-terminated text: decode up to the first zero byte.
    const std::string text(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    DataBuffer decoded;
    urlDecodeToDb(text.c_str(), decoded);
    orvane::StringBuffer sb(text.c_str());
    sb.urlDecode();

    const bool hasPlus = std::memchr(data, '+', size) != nullptr;
    for (const Form &f : kForms) {
        if (f.keepsPlus && hasPlus)
            continue;
        orvane::StringBuffer encoded;
        if (!f.encode(data, uint32_t(size), encoded))
            fuzzFail("an encoder failed");
        DataBuffer back;
        if (!urlDecodeToDb(encoded.getString(), back) || !sameBytes(back, data, size))
            fuzzFail("decode(encode(bytes)) differs from the bytes");
    }
    return 0;
}
