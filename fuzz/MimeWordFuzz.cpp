// libFuzzer target for header values with RFC 2047 encoded words: any text decodes without a
// crash, and the result never holds a zero byte.
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "text/MimeWordDecode.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    orvane::StringBuffer text;
    text.appendN(reinterpret_cast<const char *>(data), uint32_t(size));
    LogNull log;
    if (!QB_DecodeToUtf8(text, log))
        std::abort();
    if (std::memchr(text.getString(), 0, text.length()))
        std::abort();
    return 0;
}
