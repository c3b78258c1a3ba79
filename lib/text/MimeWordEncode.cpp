// Header values as RFC 2047 encoded words: passed through when they are plain enough, else one
// B or Q word, or, when folding, several words of whole characters separated by "\r\n ".
#include <algorithm>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "text/CodePage.h"
#include "text/ContentCoding.h"
#include "text/EncodingConvert.h"

namespace {

constexpr uint32_t kUnfoldedMax = 60;  // a value this short is never folded
constexpr uint32_t kPassThroughMax = 900;  // longer plain values are still encoded
constexpr uint32_t kBPieceBytes = 288;  // 72 UTF-32 characters per B word
constexpr uint32_t kQPieceBytes = 100;  // 50 UTF-16 units per Q word
const char kFold[] = "\r\n ";

bool onlyBlanks(const unsigned char *p, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (p[i] != ' ' && p[i] != '\t')
            return false;
    return true;
}

bool holdsAny(const unsigned char *p, uint32_t n, bool (*test)(unsigned char))
{
    for (uint32_t i = 0; i < n; ++i)
        if (test(p[i]))
            return true;
    return false;
}

// Converts the value to a fixed-width Unicode form, cuts it into pieces, converts each back
// and hands it to `word`; words after the first are preceded by the fold.
template <class Word>
bool foldedWords(const unsigned char *p, uint32_t n, int codePage, int unicodeForm, uint32_t pieceBytes,
                 orvane::StringBuffer &out, Word word)
{
    LogNull quiet;
    EncodingConvert ec;
    DataBuffer wide;
    ec.EncConvert(codePage, unicodeForm, p, n, wide, quiet);
    const unsigned char *w = wide.getData();
    const uint32_t total = wide.getSize();
    bool first = true;
    for (uint32_t pos = 0; pos < total;) {
        uint32_t len = std::min(pieceBytes, total - pos);
        // A UTF-16 piece never ends between the two halves of a surrogate pair.
        if (unicodeForm == kCodePageUtf16Le && pos + len < total && len >= 4) {
            const unsigned hi = w[pos + len - 1];
            if (hi >= 0xD8 && hi <= 0xDB)
                len -= 2;
        }
        DataBuffer piece;
        EncodingConvert back;
        back.EncConvert(unicodeForm, codePage, w + pos, len, piece, quiet);
        pos += len;
        if (piece.getSize() == 0)
            continue;
        if (!first && !out.append(kFold))
            return false;
        first = false;
        if (!word(piece.getData(), piece.getSize()))
            return false;
    }
    return true;
}

}  // namespace

bool ContentCoding::bEncodeHeaderValue(const void *bytes, uint32_t n, bool fold, int codePage, const char *charset,
                                       orvane::StringBuffer &out, LogBase &)
{
    if (codePage == 0 || !charset || !*charset) {
        codePage = kCodePageUtf8;
        charset = "utf-8";
    }
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    if (!p)
        n = 0;
    if (onlyBlanks(p, n))
        return out.appendN(reinterpret_cast<const char *>(p), n);
    if (codePage >= kCodePageIso2022Jp && codePage <= kCodePageIso2022Kr) {
        if (!holdsAny(p, n, [](unsigned char b) { return b >= 0x80 || b == 0x1B || b == '[' || b == '$'; }))
            return out.appendN(reinterpret_cast<const char *>(p), n);
    } else if (n <= kPassThroughMax &&
               !holdsAny(p, n, [](unsigned char b) { return b >= 0x80 || b == '\r' || b == '\n'; })) {
        return out.appendN(reinterpret_cast<const char *>(p), n);
    }
    if (!fold || n <= kUnfoldedMax)
        return encodeRfc2047B(p, n, charset, out);
    return foldedWords(p, n, codePage, kCodePageUtf32Le, kBPieceBytes, out,
                       [&](const unsigned char *w, uint32_t k) { return encodeRfc2047B(w, k, charset, out); });
}

bool ContentCoding::qEncodeHeaderValue(const void *bytes, uint32_t n, bool fold, int codePage, const char *charset,
                                       orvane::StringBuffer &out) const
{
    if (codePage == 0 || !charset || !*charset) {
        codePage = kCodePageUtf8;
        charset = "utf-8";
    }
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    if (!p)
        n = 0;
    if (onlyBlanks(p, n))
        return out.appendN(reinterpret_cast<const char *>(p), n);
    if (!fold || n <= kUnfoldedMax)
        return encodeRfc2047Q(p, n, charset, out);
    return foldedWords(p, n, codePage, kCodePageUtf16Le, kQPieceBytes, out,
                       [&](const unsigned char *w, uint32_t k) { return encodeRfc2047Q(w, k, charset, out); });
}
