// Appending operations of orvane::StringBuffer: text, bytes, byte buffers, numbers, hex and
// system error texts. Each one makes room through the room test and ensureRoom, and reports
// false whenever the bytes it was asked to append did not all go in.
#include "foundation/StringBuffer.h"

#include "foundation/DataBuffer.h"
#include "foundation/platform/SystemError.h"
#include "foundation/platform/SystemErrorText.h"

namespace orvane {

namespace {
const char kHexUpper[] = "0123456789ABCDEF";
}

bool StringBuffer::append2(const char *a, const char *b) { return append(a) && append(b); }

bool StringBuffer::append3(const char *a, const char *b, const char *c) { return append(a) && append(b) && append(c); }

bool StringBuffer::appendDb(const DataBuffer &db)
{
    if (!db.checkValidity())
        return false;
    return appendN(db.getData(), db.getSize());
}

bool StringBuffer::appendTwoChars(char a, char b)
{
    if (!hasRoom(2) && !ensureRoom(2))
        return false;
    m_data[m_length] = a;
    m_data[m_length + 1] = b;
    setLengthAndTerminate(m_length + 2);
    return true;
}

bool StringBuffer::appendThreeChars(char a, char b, char c)
{
    if (!hasRoom(3) && !ensureRoom(3))
        return false;
    m_data[m_length] = a;
    m_data[m_length + 1] = b;
    m_data[m_length + 2] = c;
    setLengthAndTerminate(m_length + 3);
    return true;
}

bool StringBuffer::appendCharN(char c, uint32_t n)
{
    // A count above the limit is refused: nothing is appended, so it is not a success.
    if (n > kMaxCharRepeat)
        return false;
    if (n == 0)
        return true;
    if (!hasRoom(n) && !ensureRoom(n))
        return false;
    std::memset(m_data + m_length, c, n);
    setLengthAndTerminate(m_length + n);
    return true;
}

// Decimal digits written backwards from end, two at a time; returns the first digit.
static char *writeDecimalBackward(uint64_t v, char *end)
{
    static const char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                 "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                 "8081828384858687888990919293949596979899";
    while (v >= 100) {
        unsigned r = (unsigned)(v % 100);
        v /= 100;
        end -= 2;
        end[0] = kPairs[2 * r];
        end[1] = kPairs[2 * r + 1];
    }
    if (v >= 10) {
        end -= 2;
        end[0] = kPairs[2 * v];
        end[1] = kPairs[2 * v + 1];
    } else {
        *--end = (char)('0' + v);
    }
    return end;
}

bool StringBuffer::appendInt(int32_t v)
{
    char tmp[12];
    char *end = tmp + sizeof tmp;
    // The magnitude is taken unsigned so the most negative value keeps all ten digits.
    char *p = writeDecimalBackward(v < 0 ? 0u - (uint32_t)v : (uint32_t)v, end);
    if (v < 0)
        *--p = '-';
    return appendRaw(p, (uint32_t)(end - p));
}

bool StringBuffer::appendUint(uint32_t v)
{
    char tmp[12];
    char *end = tmp + sizeof tmp;
    char *p = writeDecimalBackward(v, end);
    return appendRaw(p, (uint32_t)(end - p));
}

bool StringBuffer::appendInt64(int64_t v)
{
    char tmp[24];
    char *end = tmp + sizeof tmp;
    char *p = writeDecimalBackward(v < 0 ? 0ull - (uint64_t)v : (uint64_t)v, end);
    if (v < 0)
        *--p = '-';
    return appendRaw(p, (uint32_t)(end - p));
}

bool StringBuffer::appendHexValue(uint32_t v, bool lowerCase, uint32_t width)
{
    char tmp[12];
    uint32_t n;
    switch (width) {
    case 8:
        lowerCase ? formatHex32PaddedLower(v, tmp) : formatHex32PaddedUpper(v, tmp);
        n = 8;
        break;
    case 4:
        lowerCase ? formatHex16Lower((uint16_t)v, tmp) : formatHex16Upper((uint16_t)v, tmp);
        n = 4;
        break;
    case 2:
        lowerCase ? formatHexByteLower((uint8_t)v, tmp) : formatHexByte((uint8_t)v, tmp);
        n = 2;
        break;
    default: n = lowerCase ? formatHex32Lower(v, tmp) : formatHex32Upper(v, tmp); break;
    }
    return appendRaw(tmp, n);
}

bool StringBuffer::appendHexBytes(const void *bytes, uint32_t n, bool spaced)
{
    if (!bytes || n == 0)
        return true;
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    char block[255];
    uint32_t used = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (used + 3 > sizeof(block)) {
            if (!appendRaw(block, used))
                return false;
            used = 0;
        }
        if (spaced)
            block[used++] = ' ';
        block[used++] = kHexUpper[p[i] >> 4];
        block[used++] = kHexUpper[p[i] & 0xF];
    }
    return appendRaw(block, used);
}

bool StringBuffer::appendHexDump(const void *bytes, uint32_t n)
{
    if (!bytes || n == 0)
        return true;
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    char block[128];
    uint32_t used = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (used + 3 > sizeof(block)) {
            if (!appendRaw(block, used))
                return false;
            used = 0;
        }
        block[used++] = kHexUpper[p[i] >> 4];
        block[used++] = kHexUpper[p[i] & 0xF];
        uint32_t col = (i + 1) % 16;
        if (col == 0)
            block[used++] = '\n';
        else if (col % 2 == 0)
            block[used++] = ' ';
    }
    return appendRaw(block, used);
}

bool StringBuffer::appendNameEqInt(const char *name, int32_t v)
{
    return append(name) && appendChar('=') && appendInt(v);
}

bool StringBuffer::appendNameEqQuoted(const char *name, const char *value)
{
    if (!append(name) || !appendTwoChars('=', '"'))
        return false;
    if (value) {
        for (const char *run = value;;) {
            const char *q = std::strchr(run, '"');
            if (!q) {
                if (!append(run))
                    return false;
                break;
            }
            if (!appendRaw(run, (uint32_t)(q - run)) || !appendTwoChars('\\', '"'))
                return false;
            run = q + 1;
        }
    }
    return appendChar('"');
}

uint32_t StringBuffer::appendUntilWhitespace(const char *s)
{
    if (!s)
        return 0;
    uint32_t n = 0;
    while (s[n] && s[n] != ' ' && s[n] != '\t' && s[n] != '\r' && s[n] != '\n')
        ++n;
    if (n && !appendRaw(s, n))
        return 0;
    return n;
}

bool StringBuffer::appendWindowsErrorText(uint32_t code)
{
    const uint32_t kBlock = 1024;
    char *block = reinterpret_cast<char *>(allocBytes(kBlock));
    if (!block)
        return false;
    // An unknown code leaves the block as "x", which is what gets appended.
    block[0] = 'x';
    std::memset(block + 1, 0, 127);
    platformSystemErrorText(code, block, kBlock);
    block[kBlock - 1] = 0;
    bool ok = append(block);
    deleteBytes(block);
    trimWhitespace();
    return ok;
}

bool StringBuffer::appendLastErrorText() { return appendWindowsErrorText(platformLastSystemError()); }

bool StringBuffer::prepend(const char *s)
{
    if (!s || !*s)
        return true;
    if (m_length == 0)
        return append(s);
    if (s >= m_data && s <= m_data + m_length) {
        // The text to put in front lies in our own storage, which is about to move.
        StringBuffer tmp;
        tmp.m_secure = m_secure;
        return tmp.append(s) && prepend(tmp.m_data);
    }
    const uint32_t n = (uint32_t)std::strlen(s);
    if (!hasRoom(n) && !ensureRoom(n))
        return false;
    std::memmove(m_data + n, m_data, m_length + 1);
    std::memcpy(m_data, s, n);
    m_length += n;
    return true;
}

}  // namespace orvane
