// Raw header-block functions (see MimeHeaderBlock.h).
#include "net/proxy/MimeHeaderBlock.h"

#include <cstring>

#include "foundation/AsciiChar.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"

namespace {

// True when the cursor's unread bytes start with s, ignoring ASCII case.
bool startsNoCase(const ByteCursor &c, const char *s, size_t n)
{
    return asciiStartsWithNoCase(asciiView(c.data(), c.remaining()), std::string_view(s, n));
}

ByteCursor textCursor(const char *text) { return ByteCursor(text, text ? std::strlen(text) : 0); }

}  // namespace

bool mimeBodyAfterHeader(const char *text, uint32_t length, DataBuffer &dest)
{
    if (!text || length <= 4)
        return false;
    ByteCursor c(text, length);
    while (c.remaining() >= 5) {
        uint8_t b = 0;
        if (!c.peek(b) || b == 0)
            return false;
        if (c.consumeIf("\r\n\r\n", 4))
            return dest.append(c.data(), static_cast<uint32_t>(c.remaining()));
        if (!c.skip(1))
            return false;
    }
    return false;
}

void copyMimeFieldValue(const char *start, orvane::StringBuffer &dest)
{
    ByteCursor c = textCursor(start);
    uint8_t b = 0;
    while (c.peek(b) && b != ':')
        (void)c.skip(1);
    if (!c.skip(1))
        return;  // no colon
    if (c.peek(b) && b == ' ')
        (void)c.skip(1);
    const unsigned char *from = c.data();
    size_t n = 0;
    while (c.u8(b)) {
        ++n;
        if (b == '\n') {
            uint8_t next = 0;
            if (!c.peek(next) || (next != ' ' && next != '\t'))
                break;
        }
    }
    dest.appendN(reinterpret_cast<const char *>(from), static_cast<uint32_t>(n));
}

bool getMimeHeaderFieldValue(const char *header, const char *name, orvane::StringBuffer &dest)
{
    if (!header || !name)
        return false;
    const size_t nameLen = std::strlen(name);
    ByteCursor c = textCursor(header);
    auto namesField = [&](const ByteCursor &at) {
        if (!startsNoCase(at, name, nameLen))
            return false;
        uint8_t colon = 0;
        return at.peek(colon, nameLen) && colon == ':';
    };
    if (namesField(c)) {
        copyMimeFieldValue(header, dest);
        return true;
    }
    uint8_t b = 0;
    while (c.u8(b)) {
        if (b == '\n' && namesField(c)) {
            copyMimeFieldValue(reinterpret_cast<const char *>(c.data()), dest);
            return true;
        }
    }
    return false;
}

void maskHeaderFieldValues(orvane::StringBuffer &text, const char *name)
{
    orvane::StringBuffer out;
    const size_t nameLen = std::strlen(name);
    ByteCursor c(text.getString(), text.length());
    bool lineStart = true;
    uint8_t b = 0;
    while (!c.empty()) {
        if (lineStart && startsNoCase(c, name, nameLen)) {
            uint8_t colon = 0;
            if (c.peek(colon, nameLen) && colon == ':') {
                out.appendN(reinterpret_cast<const char *>(c.data()), static_cast<uint32_t>(nameLen + 1));
                (void)c.skip(nameLen + 1);
                out.append(" ****");
                while (c.peek(b) && b != '\r' && b != '\n')
                    (void)c.skip(1);
                lineStart = false;
                continue;
            }
        }
        (void)c.u8(b);
        out.appendChar(static_cast<char>(b));
        lineStart = b == '\n';
    }
    text.setSb(out);
}

uint32_t httpStatusLineCode(const char *line, uint32_t length)
{
    ByteCursor c(line, length);
    if (!startsNoCase(c, "HTTP/", 5) || !c.skip(5))
        return 0;
    uint8_t b = 0;
    size_t versionChars = 0;
    while (c.peek(b) && ((b >= '0' && b <= '9') || b == '.')) {
        (void)c.skip(1);
        ++versionChars;
    }
    if (versionChars == 0 || !c.u8(b) || b != ' ')
        return 0;
    uint32_t code = 0;
    for (int i = 0; i < 3; ++i) {
        if (!c.u8(b) || b < '0' || b > '9')
            return 0;
        code = code * 10 + (b - '0');
    }
    // The code must end the field: "2000" is no status code.
    if (c.peek(b) && b != ' ' && b != '\r' && b != '\n')
        return 0;
    return code;
}
