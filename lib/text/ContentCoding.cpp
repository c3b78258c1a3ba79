// Binary-to-text codecs (see ContentCoding.h). Encoders gather text in a stack block and
// append it in pieces; decoders never read past the count they are given.
#include "text/ContentCoding.h"

#include <cstring>
#include <span>

#include "foundation/AsciiChar.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/PlainString.h"
#include "foundation/StringBuffer.h"
#include "text/OutputBlock.h"

using textout::OutputBlock;

namespace {

const char kBase64Std[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
const char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567=";
const char kBase58[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
const char kAlphabet43[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ(),-./=";
const char kHexUpper[] = "0123456789ABCDEF";

constexpr unsigned char kB64Skip = 0xFF;  // outside the alphabet: ignored
constexpr unsigned char kB64Stop = 0xFE;  // NUL or '=': end of input

struct Base64DecodeTable {
    unsigned char v[256];
    Base64DecodeTable()
    {
        std::memset(v, kB64Skip, sizeof v);
        for (int i = 0; i < 64; ++i)
            v[static_cast<unsigned char>(kBase64Std[i])] = static_cast<unsigned char>(i);
        v[0] = kB64Stop;
        v[(unsigned char)'='] = kB64Stop;
    }
};
const Base64DecodeTable kB64Decode;

// Writes the full 3-byte groups of p[0..groups*3) as 4*groups characters at dst.
inline void encodeGroups(const unsigned char *p, uint32_t groups, const char *alphabet, char *dst)
{
    for (uint32_t g = 0; g < groups; ++g, p += 3, dst += 4) {
        uint32_t v = (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
        dst[0] = alphabet[v >> 18];
        dst[1] = alphabet[(v >> 12) & 63];
        dst[2] = alphabet[(v >> 6) & 63];
        dst[3] = alphabet[v & 63];
    }
}

// Two characters per 12 bits: halves the lookups of the bulk encoder. Built once for each of
// the two library alphabets; results are the same as encodeGroups.
struct PairTable {
    uint16_t pair[4096];
    explicit PairTable(const char *alphabet)
    {
        for (int i = 0; i < 4096; ++i) {
            unsigned char two[2] = {static_cast<unsigned char>(alphabet[i >> 6]),
                                    static_cast<unsigned char>(alphabet[i & 63])};
            std::memcpy(&pair[i], two, 2);
        }
    }
};

const PairTable *pairTableFor(const char *alphabet)
{
    static const PairTable stdTable(kBase64Std), urlTable(kBase64Url);
    if (std::memcmp(alphabet, kBase64Std, 64) == 0)
        return &stdTable;
    if (std::memcmp(alphabet, kBase64Url, 64) == 0)
        return &urlTable;
    return nullptr;
}

inline void encodeGroupsPaired(const unsigned char *p, uint32_t groups, const PairTable &t, char *dst)
{
    for (uint32_t g = 0; g < groups; ++g, p += 3, dst += 4) {
        uint32_t v = (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
        uint16_t hi = t.pair[v >> 12], lo = t.pair[v & 0xFFF];
        std::memcpy(dst, &hi, 2);
        std::memcpy(dst + 2, &lo, 2);
    }
}

// The final 1 or 2 bytes as 4 characters with '=' padding.
inline void encodeTail(const unsigned char *p, uint32_t rem, const char *alphabet, char *dst)
{
    uint32_t v = static_cast<uint32_t>(p[0]) << 16;
    if (rem == 2)
        v |= static_cast<uint32_t>(p[1]) << 8;
    dst[0] = alphabet[v >> 18];
    dst[1] = alphabet[(v >> 12) & 63];
    dst[2] = rem == 2 ? alphabet[(v >> 6) & 63] : '=';
    dst[3] = '=';
}

// Decodes into dst (room for n * 3 / 4 + 3 bytes); returns the bytes written.
uint32_t decodeBase64Into(const unsigned char *s, uint32_t n, unsigned char *dst)
{
    ByteCursor in(s, n);
    unsigned char *d = dst;
    uint32_t acc = 0;
    unsigned have = 0;
    for (;;) {
        // Fast path: four alphabet characters in a row.
        while (have == 0 && in.remaining() >= 4) {
            const unsigned char *g = in.data();  // four bytes, checked above
            unsigned a = kB64Decode.v[g[0]], b = kB64Decode.v[g[1]], c = kB64Decode.v[g[2]], e = kB64Decode.v[g[3]];
            if ((a | b | c | e) & 0xC0)
                break;
            uint32_t v = (a << 18) | (b << 12) | (c << 6) | e;
            d[0] = static_cast<unsigned char>(v >> 16);
            d[1] = static_cast<unsigned char>(v >> 8);
            d[2] = static_cast<unsigned char>(v);
            d += 3;
            (void)in.skip(4);
        }
        uint8_t ch = 0;
        if (!in.u8(ch))
            break;
        unsigned v = kB64Decode.v[ch];
        if (v == kB64Stop)
            break;
        if (v == kB64Skip)
            continue;
        acc = (acc << 6) | v;
        if (++have == 4) {
            d[0] = static_cast<unsigned char>(acc >> 16);
            d[1] = static_cast<unsigned char>(acc >> 8);
            d[2] = static_cast<unsigned char>(acc);
            d += 3;
            acc = 0;
            have = 0;
        }
    }
    if (have == 2) {
        *d++ = static_cast<unsigned char>(acc >> 4);
    } else if (have == 3) {
        *d++ = static_cast<unsigned char>(acc >> 10);
        *d++ = static_cast<unsigned char>(acc >> 2);
    }
    return static_cast<uint32_t>(d - dst);
}

bool isBase64Char(unsigned c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void skipAscii85Space(ByteCursor &in)
{
    uint8_t c = 0;
    while (in.peek(c) && isBlank(c, BlankSet::SpaceTabCrLf))
        (void)in.skip(1);
}

}  // namespace

// ---- base64 ----

bool ContentCoding::encodeBase64(const void *bytes, uint32_t n, orvane::StringBuffer &out)
{
    return encodeBase64Alphabet(bytes, n, kBase64Std, out);
}

bool ContentCoding::encodeBase64Url(const void *bytes, uint32_t n, orvane::StringBuffer &out)
{
    return encodeBase64Alphabet(bytes, n, kBase64Url, out);
}

bool ContentCoding::encodeBase64Alphabet(const void *bytes, uint32_t n, const char *alphabet64,
                                         orvane::StringBuffer &out)
{
    if (!bytes || n == 0)
        return true;
    if (!alphabet64)
        return false;
    uint64_t expected = (static_cast<uint64_t>(n) + 2) / 3 * 4;
    if (expected > 0xFFFFFFF0u || !out.ensureRoom(static_cast<uint32_t>(expected)))
        return false;
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    constexpr uint32_t kGroupsPerBlock = 500;  // 2000 characters
    char block[kGroupsPerBlock * 4];
    uint32_t groups = n / 3;
    const PairTable *pairs = groups >= 64 ? pairTableFor(alphabet64) : nullptr;
    while (groups > 0) {
        uint32_t g = groups < kGroupsPerBlock ? groups : kGroupsPerBlock;
        if (pairs)
            encodeGroupsPaired(p, g, *pairs, block);
        else
            encodeGroups(p, g, alphabet64, block);
        if (!out.appendN(block, g * 4))
            return false;
        p += 3 * g;
        groups -= g;
    }
    uint32_t rem = n % 3;
    if (rem) {
        encodeTail(p, rem, alphabet64, block);
        if (!out.appendN(block, 4))
            return false;
    }
    return true;
}

bool ContentCoding::encodeBase64Broken(const void *bytes, uint32_t n, const char *lineBreak,
                                       orvane::StringBuffer &out) const
{
    if (!bytes || n == 0)
        return true;
    const uint32_t breakLen = static_cast<uint32_t>(std::strlen(lineBreak));
    const uint32_t lineLength = m_lineLength < 10 ? 10 : m_lineLength;
    uint64_t chars = (static_cast<uint64_t>(n) + 2) / 3 * 4;
    uint64_t expected = chars + (chars / lineLength + 2) * breakLen;
    if (expected > 0xFFFFFFF0u || !out.ensureRoom(static_cast<uint32_t>(expected)))
        return false;

    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    OutputBlock<orvane::StringBuffer, 2000> block(out);
    uint32_t col = 0;
    char group[4];
    for (uint32_t g = n / 3; g > 0; --g, p += 3) {
        if (!block.room(4 + breakLen))
            return false;
        encodeGroups(p, 1, kBase64Std, group);
        block.putBytes(group, 4);
        col += 4;
        if (col >= lineLength) {
            block.putBytes(lineBreak, breakLen);
            col = 0;
        }
    }
    uint32_t rem = n % 3;
    if (!block.room(6))
        return false;
    if (rem) {
        encodeTail(p, rem, kBase64Std, group);
        block.putBytes(group, 4);
    }
    block.putBytes("\r\n", 2);
    if (!block.flush())
        return false;
    // A last line that already ended gets no second break; the XML layout's last break is plain.
    if (out.endsWith("\r\n\r\n"))
        out.shorten(2);
    if (breakLen != 2 && out.endsWith(lineBreak)) {
        out.shorten(breakLen);
        if (!out.append("\r\n"))
            return false;
    }
    return true;
}

bool ContentCoding::encodeBase64Lines(const void *bytes, uint32_t n, orvane::StringBuffer &out) const
{
    return encodeBase64Broken(bytes, n, "\r\n", out);
}

bool ContentCoding::encodeBase64XmlCr(const void *bytes, uint32_t n, orvane::StringBuffer &out) const
{
    return encodeBase64Broken(bytes, n, "&#xD;\r\n", out);
}

char *ContentCoding::encodeBase64Block(const void *bytes, uint32_t n, uint32_t *lengthOut)
{
    if (lengthOut)
        *lengthOut = 0;
    if (!bytes || n == 0)
        return nullptr;
    uint64_t len = (static_cast<uint64_t>(n) + 2) / 3 * 4;
    if (len >= 0xFFFFFFFFu)
        return nullptr;
    char *text = reinterpret_cast<char *>(allocBytes(static_cast<uint32_t>(len) + 1));
    if (!text)
        return nullptr;
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    encodeGroups(p, n / 3, kBase64Std, text);
    if (n % 3)
        encodeTail(p + n / 3 * 3, n % 3, kBase64Std, text + n / 3 * 4);
    text[len] = 0;
    if (lengthOut)
        *lengthOut = static_cast<uint32_t>(len);
    return text;
}

unsigned char *ContentCoding::decodeBase64Block(const char *text, uint32_t n, uint32_t *lengthOut)
{
    if (lengthOut)
        *lengthOut = 0;
    if (!text || n == 0)
        return nullptr;
    // Cannot overflow: n / 4 * 3 + 3 < 2^32 for every 32-bit n.
    unsigned char *block = allocBytes(n / 4 * 3 + 3);
    if (!block)
        return nullptr;
    uint32_t len = decodeBase64Into(reinterpret_cast<const unsigned char *>(text), n, block);
    if (lengthOut)
        *lengthOut = len;
    return block;
}

bool ContentCoding::decodeBase64ToDb(const char *text, uint32_t n, DataBuffer &out)
{
    if (!out.checkValidity())
        return false;
    if (!text || n == 0) {
        out.clear();
        return true;
    }
    uint32_t len = 0;
    unsigned char *block = decodeBase64Block(text, n, &len);
    if (!block)
        return false;
    if (len == 0) {
        deleteBytes(block);
        out.clear();
        return true;
    }
    out.takeDataWithCapacity(block, len, n / 4 * 3 + 3);
    return true;
}

bool ContentCoding::isBase64Text(const void *bytes, uint32_t n)
{
    if (!bytes)
        return false;
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    for (uint32_t i = 0; i < n; ++i)
        if (!isBase64Char(p[i]))
            return false;
    return true;
}

bool ContentCoding::isBase64TextUtf16(const void *bytes, uint32_t n)
{
    if (!bytes || n < 3)
        return false;
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    for (uint32_t i = 2; i + 1 < n; i += 2)
        if (p[i + 1] != 0 || !isBase64Char(p[i]))
            return false;
    return true;
}

// ---- base32 ----

bool ContentCoding::encodeBase32(const void *bytes, uint32_t n, orvane::StringBuffer &out)
{
    if (!bytes || n == 0)
        return true;
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    OutputBlock<orvane::StringBuffer, 1000> block(out);
    static const unsigned kChars[5] = {2, 4, 5, 7, 8};
    for (uint32_t i = 0; i < n; i += 5) {
        uint32_t take = n - i < 5 ? n - i : 5;
        uint64_t v = 0;
        for (uint32_t k = 0; k < 5; ++k)
            v = (v << 8) | (k < take ? p[i + k] : 0);
        if (!block.room(8))
            return false;
        unsigned chars = kChars[take - 1];
        for (unsigned k = 0; k < 8; ++k)
            block.put(static_cast<unsigned char>(k < chars ? kBase32[(v >> (35 - 5 * k)) & 31] : '='));
    }
    return block.flush();
}

CodecStatus ContentCoding::decodeBase32Core(const char *text, DataBuffer &out)
{
    constexpr CodecStatus kNoMemory = CodecStatus::OutOfMemory;
    if (!text)
        return CodecStatus::Ok;
    orvane::StringBuffer s;
    for (const char *p = text; *p; ++p) {
        char c = *p;
        if (c == ' ' || c == '\r' || c == '\t' || c == '\n')
            continue;
        if (!s.appendChar(c))
            return kNoMemory;
    }
    while (s.length() % 8)
        if (!s.appendChar('='))
            return kNoMemory;

    ByteCursor in(s.getString(), s.length());  // padded to whole groups of 8 above
    std::span<const unsigned char> g;
    OutputBlock<DataBuffer, 1000> block(out);
    while (in.bytes(8, g)) {
        uint64_t v = 0;
        for (int k = 0; k < 8; ++k) {
            unsigned c = g[k] & 0x7F;
            unsigned d;
            if (c >= 'A' && c <= 'Z')
                d = c - 'A';
            else if (c >= 'a' && c <= 'z')
                d = c - 'a';
            else if (c >= '2' && c <= '7')
                d = c - '2' + 26;
            else if (c == '=')
                d = 0;
            else
                d = 31;
            v = (v << 5) | d;
        }
        unsigned count = 5;
        if (g[7] == '=') {
            count = 4;
            if (g[5] == '=') {
                count = 3;
                if (g[4] == '=') {
                    count = 2;
                    if (g[2] == '=')
                        count = 1;
                }
            }
        }
        if (!block.room(5))
            return kNoMemory;
        for (unsigned k = 0; k < count; ++k)
            block.put(static_cast<unsigned char>(v >> (32 - 8 * k)));
    }
    return block.flush() ? CodecStatus::Ok : kNoMemory;
}

bool ContentCoding::decodeBase32(const char *text, DataBuffer &out)
{
    return decodeBase32Core(text, out) == CodecStatus::Ok;
}

// ---- base58 ----

bool ContentCoding::encodeBase58(const void *bytes, uint32_t n, orvane::StringBuffer &out, LogBase &log)
{
    if (!bytes || n == 0)
        return true;
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    uint32_t zeros = 0;
    while (zeros < n && p[zeros] == 0)
        ++zeros;

    uint64_t size64 = static_cast<uint64_t>(n - zeros) * 138 / 100 + 1;
    if (size64 > 0x7FFFFFFF) {
        log.logError("Internal error 1");
        return false;
    }
    uint32_t size = static_cast<uint32_t>(size64);
    unsigned char *digits = allocBytes(size);
    if (!digits)
        return false;
    std::memset(digits, 0, size);

    bool ok = true;
    uint32_t high = size - 1;
    for (uint32_t i = zeros; i < n && ok; ++i) {
        uint32_t carry = p[i];
        uint32_t j = size - 1;
        for (;;) {
            carry += 256u * digits[j];
            digits[j] = static_cast<unsigned char>(carry % 58);
            carry /= 58;
            if (j <= high && carry == 0)
                break;
            if (j == 0) {
                // The array was sized for the whole number; a carry left here is a sizing fault.
                if (carry != 0) {
                    log.logError("index out of bounds 2");
                    ok = false;
                }
                break;
            }
            --j;
        }
        high = j;
    }
    if (ok) {
        uint32_t first = 0;
        while (first < size && digits[first] == 0)
            ++first;
        OutputBlock<orvane::StringBuffer, 512> block(out);
        for (uint32_t i = 0; i < zeros && ok; ++i)
            ok = block.putChecked('1');
        for (uint32_t j = first; j < size && ok; ++j) {
            if (digits[j] >= 58) {
                log.logError("Internal error 3");
                ok = false;
                break;
            }
            ok = block.putChecked(static_cast<unsigned char>(kBase58[digits[j]]));
        }
        ok = ok && block.flush();
    }
    deleteBytes(digits);
    return ok;
}

CodecStatus ContentCoding::decodeBase58Core(const char *text, DataBuffer &out)
{
    if (!text)
        return CodecStatus::Ok;
    static const struct Map {
        signed char v[128];
        Map()
        {
            std::memset(v, -1, sizeof v);
            for (int i = 0; i < 58; ++i)
                v[static_cast<unsigned char>(kBase58[i])] = static_cast<signed char>(i);
        }
    } map;

    ByteCursor in(text, std::strlen(text));
    uint32_t zeros = 0;
    while (in.consumeIf("1", 1))
        ++zeros;
    const uint64_t restLen = in.remaining();
    uint32_t capacity = static_cast<uint32_t>(restLen * 733 / 1000 + 1);
    uint32_t words = (capacity + 3) / 4;
    uint32_t partial = capacity % 4;
    // Bits of the first word above the capacity must stay clear.
    uint32_t topMask = partial ? (0xFFFFFFFFu << (partial * 8)) : 0;

    uint32_t *num = allocUint32Array(words);
    if (!num)
        return CodecStatus::OutOfMemory;
    std::memset(num, 0, static_cast<size_t>(words) * 4);
    CodecStatus st = CodecStatus::Ok;
    uint8_t c = 0;
    while (in.u8(c)) {
        if (c & 0x80) {
            st = CodecStatus::Base58NotAscii;
            break;
        }
        if (map.v[c] < 0) {
            st = CodecStatus::Base58NotInAlphabet;
            break;
        }
        uint64_t carry = static_cast<uint64_t>(map.v[c]);
        for (uint32_t j = words; j-- > 0;) {
            uint64_t t = static_cast<uint64_t>(num[j]) * 58 + carry;
            num[j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        if (carry) {
            st = CodecStatus::Base58Overflow;
            break;
        }
        if (num[0] & topMask) {
            st = CodecStatus::Base58TooLong;
            break;
        }
    }
    if (st == CodecStatus::Ok) {
        bool ok = true;
        OutputBlock<DataBuffer, 512> block(out);
        for (uint32_t i = 0; i < zeros && ok; ++i)
            ok = block.putChecked(0);
        bool leading = true;
        for (uint32_t j = 0; j < words && ok; ++j) {
            for (int k = 3; k >= 0 && ok; --k) {
                unsigned char b = static_cast<unsigned char>(num[j] >> (8 * k));
                if (leading && b == 0)
                    continue;
                leading = false;
                ok = block.putChecked(b);
            }
        }
        if (!ok || !block.flush())
            st = CodecStatus::OutOfMemory;
    }
    deleteBytes(num);
    return st;
}

bool ContentCoding::decodeBase58(const char *text, DataBuffer &out, LogBase &log)
{
    const CodecStatus st = decodeBase58Core(text, out);
    if (const char *t = codecStatusText(st))
        log.logError(t);
    return st == CodecStatus::Ok;
}

// ---- ascii85 ----

bool ContentCoding::encodeAscii85(const void *bytes, uint32_t n, orvane::StringBuffer &out)
{
    if (!bytes || n == 0)
        return true;
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    OutputBlock<orvane::StringBuffer, 1000> block(out);
    for (uint32_t i = 0; i < n; i += 4) {
        uint32_t take = n - i < 4 ? n - i : 4;
        uint32_t v = 0;
        for (uint32_t k = 0; k < 4; ++k)
            v = (v << 8) | (k < take ? p[i + k] : 0);
        if (!block.room(5))
            return false;
        if (take == 4 && v == 0) {
            block.put('z');
            continue;
        }
        char d[5];
        for (int k = 4; k >= 0; --k) {
            d[k] = static_cast<char>('!' + v % 85);
            v /= 85;
        }
        for (uint32_t k = 0; k < take + 1; ++k)
            block.put(static_cast<unsigned char>(d[k]));
    }
    return block.flush();
}

CodecStatus ContentCoding::decodeAscii85Core(const unsigned char *s, uint32_t n, DataBuffer &out)
{
    constexpr CodecStatus kNoMemory = CodecStatus::OutOfMemory;
    ByteCursor in(s, n);
    skipAscii85Space(in);
    (void)in.consumeIf("<~", 2);

    // The whole text is checked before anything is decoded; "~>" ends it.
    const std::span<const unsigned char> r = in.rest();
    size_t end = 0;
    for (; end < r.size(); ++end) {
        unsigned c = r[end];
        if (c == '\t' || c == '\n' || c == '\r' || (c >= ' ' && c <= 'u') || c == 'z')
            continue;
        if (c == '~' && end + 1 < r.size() && r[end + 1] == '>')
            break;
        return CodecStatus::Ascii85NotInAlphabet;
    }
    ByteCursor text;
    (void)in.slice(end, text);  // end <= remaining

    OutputBlock<DataBuffer, 256> block(out);
    for (;;) {
        // A 'z' at a group boundary stands for four zero bytes, also after whitespace
        // (encoders that break lines put it there).
        skipAscii85Space(text);
        uint8_t c = 0;
        if (!text.peek(c))
            break;
        if (c == 'z') {
            if (!block.room(4))
                return kNoMemory;
            for (int k = 0; k < 4; ++k)
                block.put(0);
            (void)text.skip(1);
            continue;
        }
        uint32_t digits[5];
        unsigned j = 0;
        while (j < 5 && text.u8(c)) {
            if (isBlank(c, BlankSet::SpaceTabCrLf))
                continue;
            digits[j++] = c - '!';
        }
        if (j == 1)
            break;  // a single final character gives nothing
        const bool final = j < 5;
        for (unsigned k = j; k < 5; ++k)
            digits[k] = 'u' - '!';
        uint64_t v = 0;
        for (unsigned k = 0; k < 4; ++k)
            v = v * 85 + digits[k];
        if (v > 50529027u) {
            return final ? CodecStatus::Ascii85FinalOverflow : CodecStatus::Ascii85Overflow;
        }
        v = v * 85 + digits[4];
        if (v > 0xFFFFFFFFu) {
            return final ? CodecStatus::Ascii85FinalOverflow2 : CodecStatus::Ascii85Overflow2;
        }
        if (!block.room(4))
            return kNoMemory;
        unsigned produce = final ? j - 1 : 4;
        for (unsigned k = 0; k < produce; ++k)
            block.put(static_cast<unsigned char>(v >> (24 - 8 * k)));
        if (final)
            break;
    }
    return block.flush() ? CodecStatus::Ok : kNoMemory;
}

bool ContentCoding::decodeAscii85(const orvane::StringBuffer &text, DataBuffer &out, LogBase &log)
{
    const CodecStatus st =
        decodeAscii85Core(reinterpret_cast<const unsigned char *>(text.getString()), text.length(), out);
    if (const char *t = codecStatusText(st))
        log.logError(t);
    return st == CodecStatus::Ok;
}

// ---- 43-character alphabet ----

bool ContentCoding::encodeAlphabet43(const void *bytes, uint32_t n, orvane::StringBuffer &out)
{
    if (!bytes || n == 0)
        return true;
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    OutputBlock<orvane::StringBuffer, 300> block(out);
    uint32_t i = 0;
    for (; i + 1 < n; i += 2) {
        uint32_t v = (static_cast<uint32_t>(p[i]) << 8) | p[i + 1];
        if (!block.room(3))
            return false;
        block.put(static_cast<unsigned char>(kAlphabet43[v / 1849]));
        block.put(static_cast<unsigned char>(kAlphabet43[(v % 1849) / 43]));
        block.put(static_cast<unsigned char>(kAlphabet43[v % 43]));
    }
    if (i < n) {
        if (!block.room(2))
            return false;
        block.put(static_cast<unsigned char>(kAlphabet43[p[i] / 43]));
        block.put(static_cast<unsigned char>(kAlphabet43[p[i] % 43]));
    }
    return block.flush();
}

bool ContentCoding::decodeAlphabet43(const char *text, uint32_t n, DataBuffer &out)
{
    if (!text)
        return true;
    // Characters outside the alphabet count as 0.
    static const struct Map {
        unsigned char v[256];
        Map()
        {
            std::memset(v, 0, sizeof v);
            for (int i = 0; i < 43; ++i)
                v[static_cast<unsigned char>(kAlphabet43[i])] = static_cast<unsigned char>(i);
        }
    } map;
    ByteCursor in(text, n);
    std::span<const unsigned char> g;
    OutputBlock<DataBuffer, 300> block(out);
    while (in.bytes(3, g)) {
        uint32_t v = map.v[g[0]] * 1849u + map.v[g[1]] * 43u + map.v[g[2]];
        if (!block.room(2))
            return false;
        block.put(static_cast<unsigned char>(v >> 8));
        block.put(static_cast<unsigned char>(v));
    }
    if (in.bytes(2, g) && !block.putChecked(static_cast<unsigned char>(map.v[g[0]] * 43u + map.v[g[1]])))
        return false;
    return block.flush();
}

// ---- quoted-printable ----

bool ContentCoding::encodeQuotedPrintable(const void *bytes, uint32_t n, orvane::StringBuffer &out) const
{
    if (!bytes || n == 0)
        return true;
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    const uint32_t lineLength = m_lineLength < 10 ? 10 : m_lineLength;
    const uint32_t L = lineLength - 1;
    if (!out.ensureRoom(n < 0x40000000u ? n + n / 8 : n))
        return false;
    OutputBlock<orvane::StringBuffer, 2000> block(out);
    auto crlfAt = [&](uint32_t k) { return k + 1 < n && p[k] == '\r' && p[k + 1] == '\n'; };
    uint32_t col = 0;
    // Literal 'F's written since an escaped 0xFF ("=FF") on the same line; -1 when the output
    // does not end that way. The decoder reads "=FFFFFF" plus two hex digits as one byte, so
    // the 'F' that would complete that form is escaped instead.
    int fRun = -1;
    for (uint32_t i = 0; i < n; ++i) {
        // At most a soft break, an escape and another soft break.
        if (!block.room(9))
            return false;
        unsigned c = p[i];
        bool escape;
        if (c == 'F' && fRun == 3 && n - i >= 3 && isHexDigit(p[i + 1]) && isHexDigit(p[i + 2])) {
            escape = true;
        } else if (col == 0 && c == '.') {
            escape = true;
        } else if (col == 0 && c == 'F' && n - i >= 5 && std::memcmp(p + i, "From ", 5) == 0) {
            escape = true;
        } else if (c >= '!' && c <= '~' && c != '=') {
            escape = false;
        } else if (c == ' ' || c == '\t') {
            escape = i + 1 == n || crlfAt(i + 1);
        } else if (c == '\r' && crlfAt(i)) {
            block.put('\r');
            block.put('\n');
            ++i;
            col = 0;
            fRun = -1;
            continue;
        } else {
            escape = true;
        }
        if (escape) {
            if (col + 2 >= L) {
                block.putBytes("=\r\n", 3);
                col = 0;
            }
            block.put('=');
            block.put(static_cast<unsigned char>(kHexUpper[c >> 4]));
            block.put(static_cast<unsigned char>(kHexUpper[c & 15]));
            col += 3;
            fRun = c == 0xFF ? 0 : -1;
        } else {
            block.put(static_cast<unsigned char>(c));
            ++col;
            fRun = (c == 'F' && fRun >= 0) ? fRun + 1 : -1;
        }
        if (col >= L && !crlfAt(i + 1)) {
            block.putBytes("=\r\n", 3);
            col = 0;
            fRun = -1;
        }
    }
    return block.flush();
}

namespace {

// Whole bytes are compared: 8-bit text is data, never '=', a hex digit or white space.

}  // namespace

bool ContentCoding::decodeQuotedPrintable(const char *text, uint32_t n, DataBuffer &out)
{
    if (!text)
        return false;
    const void *nul = std::memchr(text, 0, n);  // the text ends at a NUL
    ByteCursor in(text, nul ? static_cast<size_t>(static_cast<const char *>(nul) - text) : n);
    if (in.empty())
        return false;

    OutputBlock<DataBuffer, 1000> block(out);
    while (!in.empty()) {
        const std::span<const unsigned char> r = in.rest();
        const void *lfAt = std::memchr(r.data(), '\n', r.size());
        const bool endedByLf = lfAt != nullptr;
        const size_t lf =
            endedByLf ? static_cast<size_t>(static_cast<const unsigned char *>(lfAt) - r.data()) : r.size();
        size_t end = lf;
        while (end > 0 && isBlank(r[end - 1], BlankSet::SpaceTabCrLf))
            --end;
        if (end == 0) {
            end = lf;
            while (end > 0 && (r[end - 1] == '\r' || r[end - 1] == '\n'))
                --end;
        }
        ByteCursor line(r.data(), end);
        bool softBreak = false;
        uint8_t c = 0;
        while (line.u8(c)) {
            if (!block.room(1))
                return false;
            if (c != '=') {
                block.put(c);
                continue;
            }
            if (line.empty()) {
                softBreak = true;
                break;
            }
            // "=FFFFFF" and two hex digits: one byte from the last pair.
            const std::span<const unsigned char> t = line.rest();
            if (t.size() >= 8 && (t[0] | 0x20) == 'f' && (t[1] | 0x20) == 'f' && t[2] == 'F' && t[3] == 'F' &&
                t[4] == 'F' && t[5] == 'F' && hexDigitValue(t[6]) >= 0 && hexDigitValue(t[7]) >= 0) {
                block.put(static_cast<unsigned char>(hexDigitValue(t[6]) * 16 + hexDigitValue(t[7])));
                (void)line.skip(8);
                continue;
            }
            if (t.size() >= 2 && hexDigitValue(t[0]) >= 0 && hexDigitValue(t[1]) >= 0) {
                block.put(static_cast<unsigned char>(hexDigitValue(t[0]) * 16 + hexDigitValue(t[1])));
                (void)line.skip(2);
                continue;
            }
            block.put('=');
        }
        if (endedByLf && !softBreak && !block.putBytes("\r\n", 2))
            return false;
        (void)in.skip(endedByLf ? lf + 1 : lf);
    }
    return block.flush();
}

const char *codecStatusText(CodecStatus s)
{
    switch (s) {
    case CodecStatus::Ok:
    case CodecStatus::OutOfMemory: return nullptr;
    case CodecStatus::Base58NotAscii: return "base58 decode error 1";
    case CodecStatus::Base58NotInAlphabet: return "base58 decode error 2";
    case CodecStatus::Base58Overflow: return "base58 decode error 3";
    case CodecStatus::Base58TooLong: return "base58 decode error 4";
    case CodecStatus::Ascii85NotInAlphabet: return "Invalid ascii85 input: char not in ascii85 alphabet.";
    case CodecStatus::Ascii85Overflow: return "Invalid ascii85 input: integer overflow.";
    case CodecStatus::Ascii85Overflow2: return "Invalid ascii85 input: integer overflow..";
    case CodecStatus::Ascii85FinalOverflow: return "Invalid ascii85 input in final chunk: integer overflow.";
    case CodecStatus::Ascii85FinalOverflow2: return "Invalid ascii85 input in final chunk: integer overflow..";
    }
    return nullptr;
}
