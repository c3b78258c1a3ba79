// String buffer rewrites that change how its text is represented: percent-encoding in four
// keep-sets, XML escaping, code-page conversion of the whole text, file loading with its
// byte-order mark, the keyless byte unshuffle with its scrambled literals, and {$name}
// placeholders. Percent-encoding builds the result in one new block sized for it.
#include <cstring>
#include <new>

#include "crypto/hash/Md5.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/PlainString.h"
#include "foundation/SecureWipe.h"
#include "foundation/StringBuffer.h"
#include "foundation/Utf8Lead.h"
#include "foundation/XString.h"
#include "foundation/_ovHashMap.h"
#include "services/OrvaneHandle.h"
#include "text/CodePage.h"
#include "text/ContentCoding.h"
#include "text/EncodingByName.h"
#include "text/EncodingConvert.h"
#include "text/UrlEncode.h"

namespace orvane {

namespace {

enum : int { kCodePageOem437 = 437 };

enum EncodingCode : int {
    kEscapeUrl = 4,
    kEscapeJson = 22,
};

bool isAlnum(unsigned char b) { return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

const char *const kKeepMarks[] = {
    "%&-./=?_~",  // URL
    "%-./_~",  // path
    "!$%&'()-./:<=>?@_~",  // form data, space as '+'
    "!$%'()*+,-./:<=>@_~",  // sub-delimiters kept
};

}  // namespace

void StringBuffer::installBlock(char *block, uint32_t size, uint32_t length)
{
    if (m_secure) {
        secureWipe(m_data, m_length);
        secureWipe(m_inline, kInlineSize);
    }
    releaseHeap();
    m_heap = block;
    m_data = block;
    m_capacity = size;
    m_length = length;
    block[length] = 0;
}

bool StringBuffer::percentEncodeKeeping(int keepSet, bool spaceAsPlus)
{
    const char *marks = kKeepMarks[keepSet];
    bool keep[256] = {};
    for (int b = 0; b < 256; ++b)
        keep[b] = isAlnum((unsigned char)b);
    for (const char *m = marks; *m; ++m)
        keep[(unsigned char)*m] = true;

    const unsigned char *src = reinterpret_cast<const unsigned char *>(m_data);
    const uint32_t n = m_length;
    uint64_t count = 0;
    bool spaces = false;
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char b = src[i];
        if (b >= 0xC0) {
            const uint32_t t = utf8TrailCount(b);
            const uint32_t have = (n - 1 - i) < t ? n - 1 - i : t;
            count += 1 + have;
            i += have;
        } else if (spaceAsPlus && b == ' ') {
            spaces = true;
        } else if (!keep[b]) {
            ++count;
        }
    }
    if (count == 0) {
        if (spaces)
            replaceChar(' ', '+');
        return true;
    }
    const uint64_t size = (uint64_t)n + 2 * count + 4;
    if (size > 0xFFFFFFFFu)
        return false;
    char *block = reinterpret_cast<char *>(allocBytes((uint32_t)size));
    if (!block)
        return false;
    uint32_t o = 0;
    auto escape = [&](unsigned char b) {
        block[o++] = '%';
        formatHexByte(b, block + o);
        o += 2;
    };
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char b = src[i];
        if (b >= 0xC0) {
            escape(b);
            for (uint32_t t = utf8TrailCount(b); t && i + 1 < n; --t)
                escape(src[++i]);
        } else if (spaceAsPlus && b == ' ') {
            block[o++] = '+';
        } else if (keep[b]) {
            block[o++] = (char)b;
        } else {
            escape(b);
        }
    }
    installBlock(block, (uint32_t)size, o);
    return true;
}

bool StringBuffer::percentEncodeUrl() { return percentEncodeKeeping(0, false); }
bool StringBuffer::percentEncodePath() { return percentEncodeKeeping(1, false); }
bool StringBuffer::percentEncodeSpaceAsPlus() { return percentEncodeKeeping(2, true); }
bool StringBuffer::percentEncodeKeepSubDelims() { return percentEncodeKeeping(3, false); }

// ---- XML ------------------------------------------------------------------------------

bool StringBuffer::appendXmlEscaped(const char *text, uint32_t n)
{
    if (!text)
        return true;
    if (n == 0)
        n = cstrLength(text);
    if (n == 0)
        return true;
    if ((uint64_t)n * 5 >= 0xFFFFFFF0u || !ensureRoom(n * 5))
        return false;
    for (uint32_t i = 0; i < n && text[i]; ++i) {
        bool ok;
        switch (text[i]) {
        case '<': ok = appendRaw("&lt;", 4); break;
        case '>': ok = appendRaw("&gt;", 4); break;
        case '&': ok = appendRaw("&amp;", 5); break;
        default: ok = appendChar(text[i]); break;
        }
        if (!ok)
            return false;
    }
    return true;
}

bool StringBuffer::encodeXmlSpecialFrom(uint32_t offset)
{
    if (offset >= m_length)
        return true;
    bool any = false;
    for (uint32_t i = offset; i < m_length && !any; ++i)
        any = m_data[i] == '<' || m_data[i] == '>' || m_data[i] == '&';
    if (!any)
        return true;
    StringBuffer tail;
    if (!tail.appendXmlEscaped(m_data + offset, m_length - offset))
        return false;
    // Bytes after a NUL inside the text are not part of what the escaper sees.
    StringBuffer result;
    if (!result.appendRaw(m_data, offset) || !result.appendSb(tail))
        return false;
    clearNoFree();
    return appendRaw(result.m_data, result.m_length);
}

uint32_t StringBuffer::decodeXmlSpecialFrom(uint32_t offset)
{
    if (offset >= m_length)
        return 0;
    static const struct {
        const char *entity;
        uint32_t len;
        char c;
    } kEntities[] = {{"&amp;", 5, '&'}, {"&apos;", 6, '\''}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}};
    uint32_t count = 0;
    uint32_t o = offset;
    for (uint32_t i = offset; i < m_length;) {
        if (m_data[i] == '&') {
            bool hit = false;
            for (const auto &e : kEntities) {
                if (m_length - i >= e.len && std::memcmp(m_data + i, e.entity, e.len) == 0) {
                    m_data[o++] = e.c;
                    i += e.len;
                    ++count;
                    hit = true;
                    break;
                }
            }
            if (hit)
                continue;
        }
        m_data[o++] = m_data[i++];
    }
    if (m_secure && o < m_length)
        secureWipe(m_data + o, m_length - o);
    setLengthAndTerminate(o);
    return count;
}

void StringBuffer::escapeXmlAndQuotes()
{
    replaceAll("&", "&amp;");
    replaceAll("<", "&lt;");
    replaceAll(">", "&gt;");
    replaceAll("\"", "&quot;");
}

// ---- base64 and named binary encodings -------------------------------------------------

bool StringBuffer::appendBase64(const void *bytes, uint32_t n) { return ContentCoding::encodeBase64(bytes, n, *this); }

bool StringBuffer::decodeBinary(const StringBuffer &text, const char *encodingName, DataBuffer &out, LogBase &log)
{
    const int code = encodingNameToCode(encodingName);
    if (code == 0) {
        log.logError("Unrecognized binary encoding");
        log.logData("binaryEncodingName", encodingName ? encodingName : "");
        return false;
    }
    return decodeByEncodingCode(code, text, out, true, log);
}

// ---- code pages -------------------------------------------------------------------------

void StringBuffer::replaceWithBytes(const DataBuffer &db)
{
    if (m_secure)
        secureWipe(m_data, m_length);
    clearNoFree();
    // The converted text may be UTF-16 or UTF-32: keep every byte, zeros included. An empty
    // result has no data block at all, so nothing is copied from it.
    appendBytes(db.getData(), db.getSize());
}

bool StringBuffer::convertEncoding(int fromCodePage, int toCodePage, LogBase &log)
{
    if (m_length == 0 || fromCodePage == 0 || toCodePage == 0 || fromCodePage == toCodePage)
        return true;
    // Plain ASCII reads the same in these targets. Text with a byte of 0x80 or above is not
    // ASCII whatever it claims, and is converted so that the result is valid in the target.
    if (is7bit(0)) {
        const bool latinTarget = (toCodePage >= kCodePageWindows1250 && toCodePage <= kCodePageWindows1258) ||
                                 (toCodePage >= kCodePageLatin1 && toCodePage <= kCodePageIso8859_15) ||
                                 toCodePage == kCodePageUtf8;
        if (fromCodePage == kCodePageUsAscii && latinTarget)
            return true;
        if (fromCodePage == kCodePageOem437 &&
            (toCodePage == kCodePageWindows1252 || toCodePage == kCodePageLatin1 || toCodePage == kCodePageUtf8))
            return true;
    }
    EncodingConvert ec;
    DataBuffer out;
    const bool ok =
        ec.EncConvert(fromCodePage, toCodePage, reinterpret_cast<const unsigned char *>(m_data), m_length, out, log);
    replaceWithBytes(out);
    return ok;
}

bool StringBuffer::convertFromAnsi(int toCodePage)
{
    if (m_length == 0)
        return true;
    LogNull log;
    EncodingConvert ec;
    DataBuffer out;
    const bool ok = ec.convertFromAnsi(toCodePage, reinterpret_cast<const unsigned char *>(m_data), m_length, out, log);
    replaceWithBytes(out);
    return ok;
}

bool StringBuffer::convertToAnsi(int fromCodePage)
{
    if (m_length == 0)
        return true;
    LogNull log;
    EncodingConvert ec;
    DataBuffer out;
    const bool ok = ec.convertToAnsi(fromCodePage, reinterpret_cast<const unsigned char *>(m_data), m_length, out, log);
    replaceWithBytes(out);
    return ok;
}

bool StringBuffer::convertUtf8ToAnsi() { return convertToAnsi(kCodePageUtf8); }

// ---- files --------------------------------------------------------------------------------

bool StringBuffer::loadFromFile(const XString &path, LogBase &log)
{
    OrvaneHandle h;
    int errorKind = 0;
    if (!h.openForRead(path, false, errorKind, log))
        return false;
    XString &pathRw = const_cast<XString &>(path);
    const uint32_t size = h.getFileSize32(&log);
    if (size == 0)
        return true;
    if (size == 0xFFFFFFFFu) {
        log.logDataX("filename", pathRw);
        log.logError("Failed to get file size when loading string from file");
        return false;
    }
    if (size > 0xFFFFFFF0u - m_length || !ensureRoom(size + 4)) {
        log.logError("Out of memory reading file into string m_buffer");
        log.logDataUint32("fileSize", size);
        return false;
    }
    uint32_t numRead = 0;
    bool eof = false;
    const bool readOk = h.readBytes(m_data + m_length, size, numRead, eof, log);
    if (!readOk || numRead != size) {
        m_data[m_length] = 0;  // the text keeps its old length
        if (readOk) {
            log.logDataUint32("filesize", size);
            log.logDataUint32("bytes_received", numRead);
        }
        log.logDataX("filename", pathRw);
        log.logError(readOk ? "Failed to read the entire file (3)" : "Failed to read data from file");
        return false;
    }
    setLengthAndTerminate(m_length + size);

    // The mark is looked for at the start of the whole text, not of the bytes just read.
    const unsigned char *u = reinterpret_cast<const unsigned char *>(m_data);
    if (m_length >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF))) {
        const int from = u[0] == 0xFF ? kCodePageUtf16Le : kCodePageUtf16Be;
        EncodingConvert ec;
        DataBuffer out;
        LogNull quiet;
        // The UTF-16 mark itself is dropped rather than carried over as a UTF-8 mark.
        ec.EncConvert(from, kCodePageUtf8, u + 2, m_length - 2, out, quiet);
        replaceWithBytes(out);
    } else if (m_length > 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
        removeChunk(0, 3);
    }
    return true;
}

// ---- scrambled literals -----------------------------------------------------------------

void StringBuffer::unshuffleBytes()
{
    const uint32_t n = m_length;
    if (n < 2)
        return;
    uint32_t *perm = new (std::nothrow) uint32_t[n];
    if (!perm)
        return;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        perm[i] = i;
        sum += (unsigned char)m_data[i];
    }
    const uint64_t key = (uint64_t)n * sum;
    unsigned char keyBytes[8];
    for (int i = 0; i < 8; ++i)
        keyBytes[i] = (unsigned char)(key >> (8 * i));
    unsigned char digest[16];
    _ovMd5 md5;
    md5.initialize();
    md5.update(keyBytes, 8);
    md5.final(digest);

    uint64_t j = 0;
    for (uint32_t i = 0, k = 0; i < n; ++i, k = (k + 1) % 16) {
        j = (j + perm[i] + digest[k]) % n;
        const uint32_t t = perm[i];
        perm[i] = perm[j];
        perm[j] = t;
    }
    for (uint32_t i = n - 1; i >= 1; --i) {
        const char t = m_data[i];
        m_data[i] = m_data[perm[i]];
        m_data[perm[i]] = t;
    }
    const char t = m_data[0];
    m_data[0] = m_data[perm[0]];
    m_data[perm[0]] = t;
    delete[] perm;
}

namespace {

bool decodeLiteral(const char *literal, StringBuffer &out)
{
    StringBuffer tmp;
    if (!tmp.append(literal))
        return false;
    tmp.unshuffleBytes();
    uint32_t n = 0;
    unsigned char *bytes = ContentCoding::decodeBase64Block(tmp.getString(), tmp.length(), &n);
    const bool ok = out.appendN(bytes, n);  // trailing NULs dropped
    deleteBytes(bytes);
    return ok;
}

}  // namespace

bool StringBuffer::appendDecodedLiteral(const char *literal)
{
    if (!literal)
        return true;
    return decodeLiteral(literal, *this);
}

bool StringBuffer::containsDecodedLiteral(const char *literal) const
{
    if (!literal)
        return false;
    StringBuffer plain;
    if (!decodeLiteral(literal, plain))
        return false;
    return containsSubstring(plain.getString());
}

// ---- placeholders ---------------------------------------------------------------------------

bool StringBuffer::substituteVariables(const _ovHashMap &map, int encodingCode)
{
    StringBuffer out;
    const char *p = m_data;
    const uint32_t n = m_length;
    for (uint32_t i = 0; i < n;) {
        if (p[i] != '{') {
            out.appendChar(p[i++]);
            continue;
        }
        if (i + 1 >= n) {
            out.appendChar('{');
            ++i;
            continue;
        }
        if (p[i + 1] != '$') {
            // The byte after it is copied too, so "{{$" never starts a placeholder.
            out.appendTwoChars('{', p[i + 1]);
            i += 2;
            continue;
        }
        const char *close = static_cast<const char *>(std::memchr(p + i + 2, '}', n - i - 2));
        if (!close) {
            out.appendRaw(p + i, n - i);
            break;
        }
        const char *name = p + i + 2;
        uint32_t nameLen = (uint32_t)(close - name);
        if (nameLen >= 2 && name[1] == '.') {
            name += 2;
            nameLen -= 2;
        }
        StringBuffer key, value;
        key.appendRaw(name, nameLen);
        if (map.hashLookupString(key.getString(), value)) {
            if (encodingCode == kEscapeJson)
                value.jsonEscape();
            else if (encodingCode == kEscapeUrl)
                urlEncodeSb(value);
            out.appendSb(value);
        }
        i = (uint32_t)(close - p) + 1;
    }
    moveFrom(out);
    return true;
}

}  // namespace orvane
