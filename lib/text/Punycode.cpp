// Punycode encoding and the A-label conversion of host names.
#include "text/Punycode.h"

#include <cstring>
#include <vector>

#include "foundation/ByteOrder.h"
#include "foundation/DataBuffer.h"
#include "text/UnicodeTransform.h"

namespace {

// RFC 3492 section 5 parameters.
enum : uint32_t {
    kBase = 36,
    kTMin = 1,
    kTMax = 26,
    kSkew = 38,
    kDamp = 700,
    kInitialBias = 72,
    kInitialN = 0x80,
    kMaxCodePoint = 0x10FFFF,
    kMaxLabelBytes = 63,
};

char digitChar(uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

uint32_t adapt(uint32_t delta, uint32_t numPoints, bool first)
{
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / numPoints;
    uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

}  // namespace

bool punycodeEncode(const uint32_t *cp, size_t n, std::string &out)
{
    out.clear();
    for (size_t i = 0; i < n; ++i) {
        if (cp[i] > kMaxCodePoint)
            return false;
        if (cp[i] < kInitialN)
            out += static_cast<char>(cp[i]);
    }
    const uint32_t basic = static_cast<uint32_t>(out.size());
    uint32_t handled = basic;
    if (basic > 0)
        out += '-';
    uint32_t next = kInitialN, delta = 0, bias = kInitialBias;
    while (handled < n) {
        uint32_t m = UINT32_MAX;
        for (size_t i = 0; i < n; ++i) {
            if (cp[i] >= next && cp[i] < m)
                m = cp[i];
        }
        // delta grows by (m - next) * (handled + 1); refuse what would wrap.
        if (m - next > (UINT32_MAX - delta) / (handled + 1))
            return false;
        delta += (m - next) * (handled + 1);
        next = m;
        for (size_t i = 0; i < n; ++i) {
            if (cp[i] < next && ++delta == 0)
                return false;
            if (cp[i] != next)
                continue;
            uint32_t q = delta;
            for (uint32_t k = kBase;; k += kBase) {
                const uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
                if (q < t)
                    break;
                out += digitChar(t + (q - t) % (kBase - t));
                q = (q - t) / (kBase - t);
            }
            out += digitChar(q);
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++next;
    }
    return true;
}

bool hostToALabels(const char *utf8Host, std::string &out)
{
    out.clear();
    if (!utf8Host)
        return false;
    const size_t len = std::strlen(utf8Host);
    const auto *bytes = reinterpret_cast<const unsigned char *>(utf8Host);
    size_t start = 0;
    while (start <= len) {
        size_t end = start;
        while (end < len && bytes[end] != '.')
            ++end;
        if (end == start)
            return false;
        bool ascii = true;
        for (size_t i = start; i < end; ++i)
            ascii = ascii && bytes[i] < 0x80;
        std::string label;
        if (ascii) {
            for (size_t i = start; i < end; ++i) {
                const char c = static_cast<char>(bytes[i]);
                label += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
            }
        } else {
            const uint32_t n = static_cast<uint32_t>(end - start);
            DataBuffer u32;
            if (!isValidUtf8(bytes + start, n, n) || !utf8ToUtf32(false, bytes + start, n, u32))
                return false;
            std::vector<uint32_t> cps(u32.getSize() / 4);
            for (size_t i = 0; i < cps.size(); ++i) {
                uint32_t c = load32le(u32.getData() + 4 * i);
                if (c < 0x10000)
                    c = ucs2ToLower(static_cast<char16_t>(c));
                cps[i] = c;
            }
            std::string encoded;
            if (!punycodeEncode(cps.data(), cps.size(), encoded))
                return false;
            label = "xn--" + encoded;
        }
        if (label.size() > kMaxLabelBytes)
            return false;
        if (!out.empty())
            out += '.';
        out += label;
        if (end == len)
            break;
        start = end + 1;
    }
    return true;
}
