// Binary-to-text codecs: base64 in its layouts, base32, base58, ascii85, the 43-character
// alphabet and quoted-printable. Encoders append text to a string buffer, decoders append
// bytes to a byte buffer (decodeBase64ToDb replaces). Objects are made on the stack per call.
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;
namespace orvane {
class StringBuffer;
}

// Outcome of a decoder core; the method layer writes a failure's text to its log.
enum class CodecStatus {
    Ok = 0,
    OutOfMemory,  // the output could not grow; nothing is logged
    Base58NotAscii,
    Base58NotInAlphabet,
    Base58Overflow,
    Base58TooLong,
    Ascii85NotInAlphabet,
    Ascii85Overflow,
    Ascii85Overflow2,
    Ascii85FinalOverflow,
    Ascii85FinalOverflow2,
};
// The log text of a failure; null for Ok and OutOfMemory.
const char *codecStatusText(CodecStatus s);

class ContentCoding {
public:
    ContentCoding() = default;
    virtual ~ContentCoding() = default;

    // Characters per line of the line-broken base64 layouts and quoted-printable; at least 10.
    void setLineLength(uint32_t n) { m_lineLength = n < 10 ? 10 : n; }
    uint32_t getLineLength() const { return m_lineLength; }

    // ---- base64 ----
    static bool encodeBase64(const void *bytes, uint32_t n, orvane::StringBuffer &out);
    static bool encodeBase64Url(const void *bytes, uint32_t n, orvane::StringBuffer &out);
    static bool encodeBase64Alphabet(const void *bytes, uint32_t n, const char *alphabet64, orvane::StringBuffer &out);
    // Lines of the line length rounded up to whole groups, each ended by "\r\n"
    // (by "&#xD;\r\n" in the XML layout, except the last, which always ends in a plain "\r\n").
    bool encodeBase64Lines(const void *bytes, uint32_t n, orvane::StringBuffer &out) const;
    bool encodeBase64XmlCr(const void *bytes, uint32_t n, orvane::StringBuffer &out) const;
    // NUL-terminated text from allocBytes (release with deleteBytes); null and 0 for empty input.
    static char *encodeBase64Block(const void *bytes, uint32_t n, uint32_t *lengthOut);
    // Block from allocBytes; null for empty input or when memory runs out. Stops at NUL or
    // '=', skips every character outside the standard alphabet.
    static unsigned char *decodeBase64Block(const char *text, uint32_t n, uint32_t *lengthOut);
    // Replaces the buffer's content with the decoded bytes.
    static bool decodeBase64ToDb(const char *text, uint32_t n, DataBuffer &out);
    static bool isBase64Text(const void *bytes, uint32_t n);
    static bool isBase64TextUtf16(const void *bytes, uint32_t n);

    // ---- base32 (upper case with '=' padding; decoding accepts either case, no errors) ----
    static bool encodeBase32(const void *bytes, uint32_t n, orvane::StringBuffer &out);
    static bool decodeBase32(const char *text, DataBuffer &out);
    static CodecStatus decodeBase32Core(const char *text, DataBuffer &out);

    // ---- base58 ----
    static bool encodeBase58(const void *bytes, uint32_t n, orvane::StringBuffer &out, LogBase &log);
    static bool decodeBase58(const char *text, DataBuffer &out, LogBase &log);
    static CodecStatus decodeBase58Core(const char *text, DataBuffer &out);

    // ---- ascii85 (no "<~" "~>" markers written; both accepted when decoding) ----
    static bool encodeAscii85(const void *bytes, uint32_t n, orvane::StringBuffer &out);
    static bool decodeAscii85(const orvane::StringBuffer &text, DataBuffer &out, LogBase &log);
    static CodecStatus decodeAscii85Core(const unsigned char *text, uint32_t n, DataBuffer &out);

    // ---- 43-character alphabet: two bytes to three characters ----
    static bool encodeAlphabet43(const void *bytes, uint32_t n, orvane::StringBuffer &out);
    static bool decodeAlphabet43(const char *text, uint32_t n, DataBuffer &out);

    // ---- quoted-printable ----
    bool encodeQuotedPrintable(const void *bytes, uint32_t n, orvane::StringBuffer &out) const;
    // Fails on empty input (n = 0 or a NUL first).
    static bool decodeQuotedPrintable(const char *text, uint32_t n, DataBuffer &out);

    // ---- RFC 2047 encoded words (ContentCodingWords.cpp); a null or empty charset is "utf-8" ----
    // One word "=?" charset "?B?" base64 "?="; nothing for empty input.
    static bool encodeRfc2047B(const void *bytes, uint32_t n, const char *charset, orvane::StringBuffer &out);
    // One word "=?" charset "?Q?" Q-text "?="; the strict Q text when m_qWordOption is set.
    bool encodeRfc2047Q(const void *bytes, uint32_t n, const char *charset, orvane::StringBuffer &out) const;
    // A header value as it is when plain enough, else as B words in the charset (code page 0 or
    // no name: UTF-8); with fold, a value over 60 bytes becomes words of at most 72 characters
    // separated by "\r\n " (MimeWordEncode.cpp).
    static bool bEncodeHeaderValue(const void *bytes, uint32_t n, bool fold, int codePage, const char *charset,
                                   orvane::StringBuffer &out, LogBase &log);
    // The same with Q words and no pass-through (only a blank value is kept as it is); folded
    // words hold at most 50 UTF-16 units.
    bool qEncodeHeaderValue(const void *bytes, uint32_t n, bool fold, int codePage, const char *charset,
                            orvane::StringBuffer &out) const;
    // Q text in a new block from allocBytes (release with deleteBytes); null when memory runs out.
    static char *encodeQWordText(const void *bytes, uint32_t n, uint32_t *lengthOut);
    // The same with ',' and ':' escaped as well.
    static char *encodeQWordTextStrict(const void *bytes, uint32_t n, uint32_t *lengthOut);
    // Bytes of Q text (n = 0: up to the NUL) in a new block from allocBytes; null when memory
    // runs out.
    static unsigned char *decodeQWordText(const char *text, uint32_t n, uint32_t *lengthOut);

    uint32_t m_lineLength = 76;
    // The Q encoding of MIME words also escapes ',' and ':' when set.
    bool m_qWordOption = false;

private:
    bool encodeBase64Broken(const void *bytes, uint32_t n, const char *lineBreak, orvane::StringBuffer &out) const;
};
