// libFuzzer target for code-page conversion between two pages chosen by the first two bytes;
// the rest is the text. No crash whatever the bytes; a conversion to UTF-8 from another page
// yields text of UTF-8's byte structure, and when it is also strictly well-formed it converts to
// UTF-16 and back unchanged.
#include "FuzzCheck.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "text/EncodingConvert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

enum CodePage : int {
    kUtf7 = 65000,
    kUtf8 = 65001,
    kUtf16Le = 1200,
    kUtf16Be = 1201,
    kUtf32Le = 12000,
    kUtf32Be = 12001,
    kUsAscii = 20127,
};

constexpr int kPages[] = {kUtf8, kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be, kUtf7, 1252,  28591, 28592, 20866,
                          1251,  874,      437,      37,       kUsAscii, 932,   936,   949,   950,   54936,
                          52936, 51932,    20932,    50220,    50221,    50222, 51949, 1250,  28605, 10000};

// Byte structure of UTF-8: a lead byte and its count of continuation bytes. Overlong forms,
// surrogates and values above U+10FFFF pass (unpaired UTF-16 surrogates and large UTF-32 values
// are written in their plain long form by rule); strict additionally rejects those.
bool utf8Structure(const unsigned char *p, size_t n, bool strict)
{
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        size_t len;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC0 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF7) {
            len = 4;
            cp = c & 0x07;
        } else
            return false;
        if (i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (p[i + k] & 0x3F);
        }
        const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        if (strict && (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            return false;
        i += len;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 4096)
        return 0;
    const int from = kPages[data[0] % std::size(kPages)];
    const int to = kPages[data[1] % std::size(kPages)];
    data += 2;
    size -= 2;
    LogNull log;
    {
        EncodingConvert conv;
        DataBuffer out;
        conv.EncConvert(from, to, data, uint32_t(size), out, log);
    }
    // US-ASCII to UTF-8 appends the bytes unchanged, 0x80 and above included, by rule.
    if (from == kUtf8 || from == kUsAscii)
        return 0;
    // Input that starts like a PDF file is copied unchanged by rule: it is binary. A step of a
    // two-step conversion can meet that header after dropping what stood before it (escapes,
    // bytes the page does not map), so any input holding it is passed over.
    auto looksLikePdf = [](const unsigned char *p, size_t n) { return n > 6 && std::memcmp(p, "%PDF-1", 6) == 0; };
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (text.find("%PDF-1") != std::string_view::npos)
        return 0;
    EncodingConvert conv;
    DataBuffer utf8;
    if (!conv.EncConvert(from, kUtf8, data, uint32_t(size), utf8, log))
        return 0;
    if (!utf8Structure(utf8.getData(), utf8.getSize(), false))
        fuzzFail("conversion to UTF-8 gave malformed UTF-8");
    if (!utf8Structure(utf8.getData(), utf8.getSize(), true))
        return 0;
    // U+FEFF or U+FFFE first reads as a byte-order mark on the way back, by rule.
    const unsigned char *u = utf8.getData();
    if (utf8.getSize() >= 3 && u[0] == 0xEF && ((u[1] == 0xBB && u[2] == 0xBF) || (u[1] == 0xBF && u[2] == 0xBE)))
        return 0;
    DataBuffer utf16, back;
    if (!conv.EncConvert(kUtf8, kUtf16Le, utf8.getData(), utf8.getSize(), utf16, log) ||
        !conv.EncConvert(kUtf16Le, kUtf8, utf16.getData(), utf16.getSize(), back, log))
        fuzzFail("UTF-8 to UTF-16 and back failed");
    if (looksLikePdf(utf16.getData(), utf16.getSize()))
        return 0;
    // UTF-16 to UTF-8 skips U+0000 by rule.
    std::string want(reinterpret_cast<const char *>(utf8.getData()), utf8.getSize());
    want.erase(std::remove(want.begin(), want.end(), '\0'), want.end());
    if (std::string(reinterpret_cast<const char *>(back.getData()), back.getSize()) != want)
        fuzzFail("UTF-8 to UTF-16 and back changed the text");
    return 0;
}
