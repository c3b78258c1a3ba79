// Host message text for a system error code (the host's error numbers).
#include "foundation/platform/SystemErrorText.h"

#include <cstring>
#include <string.h>

namespace {
// Both strerror_r flavours: one returns the text, the other fills the buffer and says 0.
[[maybe_unused]] const char *pickText(const char *ret, const char *) { return ret; }
[[maybe_unused]] const char *pickText(int ret, const char *buf) { return ret == 0 ? buf : nullptr; }
}  // namespace

bool platformSystemErrorText(uint32_t code, char *buf, uint32_t size)
{
    if (!buf || size < 2)
        return false;
    char tmp[256];
    tmp[0] = 0;
    const char *text = pickText(strerror_r((int)code, tmp, sizeof(tmp)), tmp);
    if (!text || !*text || std::strncmp(text, "Unknown error", 13) == 0)
        return false;
    size_t n = std::strlen(text);
    if (n >= size)
        n = size - 1;
    std::memcpy(buf, text, n);
    buf[n] = 0;
    return true;
}
