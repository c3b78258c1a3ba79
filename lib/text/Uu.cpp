// Uuencoding as the encodings by name use it. Lines end in CR LF when written; LF ends a line
// when read and CR is dropped.
#include "text/Uu.h"

#include <cstring>

#include "foundation/AsciiChar.h"
#include "foundation/DataBuffer.h"
#include "foundation/PlainString.h"

namespace {

constexpr uint32_t kBytesPerLine = 45;
constexpr uint32_t kDecodePiece = 196;

char uuChar(unsigned v, bool first)
{
    // Value 0 is a space in the first place of a group and '`' in the others.
    if (v == 0 && !first)
        return '`';
    return (char)(32 + v);
}

}  // namespace

void Uu::uu_encode(const DataBuffer &bytes, const char *mode, const char *fileName, orvane::StringBuffer &out)
{
    const uint32_t n = bytes.getSize();
    const unsigned char *p = bytes.getData();
    if (n == 0 || !p)
        return;

    orvane::StringBuffer modeSb(mode ? mode : "");
    orvane::StringBuffer nameSb(fileName ? fileName : "");
    modeSb.trimWhitespace();
    nameSb.trimWhitespace();
    if (modeSb.length() == 0)
        modeSb.setString("644");
    if (nameSb.length() == 0)
        nameSb.setString("file.dat");

    m_scratch.clearNoFree();
    m_scratch.append("begin ");
    m_scratch.appendSb(modeSb);
    m_scratch.appendChar(' ');
    m_scratch.appendSb(nameSb);
    m_scratch.append("\r\n");
    for (uint32_t start = 0; start < n; start += kBytesPerLine) {
        const uint32_t run = n - start < kBytesPerLine ? n - start : kBytesPerLine;
        char line[2 + kBytesPerLine / 3 * 4 + 2];
        uint32_t o = 0;
        line[o++] = (char)(32 + run);
        for (uint32_t i = 0; i < run; i += 3) {
            const unsigned b0 = p[start + i];
            const unsigned b1 = i + 1 < run ? p[start + i + 1] : 0;
            const unsigned b2 = i + 2 < run ? p[start + i + 2] : 0;
            line[o++] = uuChar(b0 >> 2, true);
            line[o++] = uuChar(((b0 << 4) | (b1 >> 4)) & 63, false);
            line[o++] = uuChar(((b1 << 2) | (b2 >> 6)) & 63, false);
            line[o++] = uuChar(b2 & 63, false);
        }
        line[o++] = '\r';
        line[o++] = '\n';
        m_scratch.appendN(line, o);
    }
    out.appendSb(m_scratch);
    if (out.lastChar() != '\n')
        out.append("\r\n");
    out.append("`\r\nend\r\n");
    m_scratch.clearNoFree();
}

bool Uu::uu_decode(const char *text, DataBuffer &out, orvane::StringBuffer &mode, orvane::StringBuffer &fileName)
{
    mode.clear();
    fileName.clear();
    if (!text)
        return false;

    // Finds the next line: [*pos, end of line) without the LF and a trailing CR.
    const char *pos = text;
    auto nextLine = [&pos](const char *&lineStart, uint32_t &lineLen) -> bool {
        if (*pos == 0)
            return false;
        lineStart = pos;
        const char *lf = std::strchr(pos, '\n');
        const char *end = lf ? lf : pos + std::strlen(pos);
        pos = lf ? lf + 1 : end;
        lineLen = (uint32_t)(end - lineStart);
        if (lineLen && lineStart[lineLen - 1] == '\r')
            --lineLen;
        return true;
    };

    const char *line = nullptr;
    uint32_t len = 0;
    bool found = false;
    while (nextLine(line, len)) {
        if (len >= 6 && cstrCompareNoCaseN(line, "begin ", 6) == 0) {
            found = true;
            break;
        }
    }
    if (!found)
        return false;

    // "begin" then an octal mode, then the name up to the end of the line.
    uint32_t i = 6;
    while (i < len && isBlank(line[i], BlankSet::SpaceTab))
        ++i;
    uint32_t value = 0, digits = 0;
    while (i < len && line[i] >= '0' && line[i] <= '7') {
        value = value * 8 + (uint32_t)(line[i] - '0');
        ++digits;
        ++i;
    }
    if (digits == 0)
        return false;
    while (i < len && isBlank(line[i], BlankSet::SpaceTab))
        ++i;
    if (i >= len)
        return false;
    char octal[12];
    formatOctalWidth(value, 0, octal);
    mode.append(octal);
    fileName.appendN(line + i, len - i);

    unsigned char piece[kDecodePiece];
    uint32_t held = 0;
    bool ok = true;
    while (ok && nextLine(line, len)) {
        if (len >= 3 && std::strncmp(line, "end", 3) == 0)
            break;
        if (len == 0)
            break;
        const uint32_t n = (uint32_t)((unsigned char)line[0] - 32) & 63;
        if (n == 0)
            break;
        // A line shorter than its length character announces reads as if padded with
        // zero-valued characters (trailing spaces are often stripped in transit).
        auto at = [&](uint32_t k) -> unsigned { return k < len ? (unsigned char)line[k] : 32u; };
        uint32_t remaining = n;
        for (uint32_t k = 1; remaining > 0; k += 4) {
            const unsigned c0 = at(k), c1 = at(k + 1), c2 = at(k + 2), c3 = at(k + 3);
            const unsigned char b[3] = {
                (unsigned char)(((c0 - 32) << 2) | (((c1 - 32) >> 4) & 3)),
                (unsigned char)((c1 << 4) | (((c2 - 32) >> 2) & 15)),
                (unsigned char)((c2 << 6) | ((c3 - 32) & 63)),
            };
            for (uint32_t t = 0; t < 3 && remaining > 0 && ok; ++t, --remaining) {
                piece[held++] = b[t];
                if (held == kDecodePiece) {
                    ok = out.append(piece, held);
                    held = 0;
                }
            }
            if (!ok)
                break;
        }
    }
    if (ok && held)
        ok = out.append(piece, held);
    // Bytes that could not be stored are a failure, not a shorter success.
    return ok;
}
