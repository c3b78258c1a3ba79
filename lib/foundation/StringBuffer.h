// The library's everyday growable 8-bit string: 82 bytes inline, then a heap block that grows
// by half its size (at most 500,000 spare bytes), optional wiping of secret text. Storage is in
// StringBuffer.cpp, appending/comparing/searching in StringBufferAppend.cpp and
// StringBufferSearch.cpp, editing in StringBufferEdit.cpp and splitting in StringBufferSplit.cpp.
#pragma once
#include <cstdint>
#include <cstring>

#include "foundation/OrvaneObject.h"
#include "foundation/PlainString.h"

class DataBuffer;
class ExtPtrArraySb;
class LogBase;
class XString;
class _ovHashMap;

namespace orvane {

class StringBuffer : public NonRefCountedObj {
public:
    static constexpr uint32_t kInlineSize = 82;  // 81 text bytes and the NUL
    static constexpr uint32_t kDefaultGrowBy = 202;
    static constexpr uint32_t kMaxGrowBy = 500000;
    static constexpr unsigned char kLiveMarker = 0xAA;
    static constexpr uint32_t kMaxCharRepeat = 0xC00000;  // appendCharN limit

    StringBuffer();
    explicit StringBuffer(const char *text);
    ~StringBuffer() override;
    StringBuffer(const StringBuffer &) = delete;
    StringBuffer &operator=(const StringBuffer &) = delete;

    // ---- Factories (null when memory is exhausted); release with deleteSb ----
    static StringBuffer *createNew();
    static StringBuffer *createWithSlack(uint32_t growBy);
    static StringBuffer *createFromCString(const char *text);
    static StringBuffer *createFromBytes(const void *bytes, uint32_t n);
    StringBuffer *clone() const;
    char *dupCString() const;  // release with deleteBytes
    static void deleteSb(StringBuffer *sb);

    // ---- Accessors ----
    uint32_t length() const { return m_length; }
    const char *getString() const { return m_data; }
    char charAt(uint32_t i) const { return i < m_length ? m_data[i] : 0; }
    const char *pCharAt(uint32_t i) const { return i <= m_length ? m_data + i : nullptr; }
    char lastChar() const { return m_length ? m_data[m_length - 1] : 0; }
    bool isValid() const { return m_magic == kLiveMarker; }
    uint32_t heapSize() const override;
    uint32_t capacity() const { return m_heap ? m_capacity : 0; }
    uint32_t growBy() const { return m_growBy; }
    bool isSecure() const { return m_secure != 0; }
    bool isInline() const { return m_heap == nullptr; }

    // ---- Storage ----
    bool ensureRoom(uint32_t n);
    void clear();
    void clearNoFree();
    void secureClear();
    void releaseHeap();
    void minimizeMemory();
    void setSecure(bool secure) { m_secure = secure ? 1 : 0; }
    bool setString(const char *text);
    bool setSb(const StringBuffer &other);
    void shorten(uint32_t n);
    uint32_t truncateTo(uint32_t n);

    // ---- Handing text over ----
    char *takeString(uint32_t *lengthOut);  // block released with deleteBytes
    char *takeBlock(uint32_t *lengthOut, uint32_t *sizeOut);
    bool takeFromDb(DataBuffer &db);
    void moveFrom(StringBuffer &other);

    // ---- Appending (false only when room cannot be made) ----
    bool append(const char *s)
    {
        if (!s)
            return true;
        return appendRaw(s, (uint32_t)std::strlen(s));
    }
    bool append2(const char *a, const char *b);
    bool append3(const char *a, const char *b, const char *c);
    bool appendN(const void *bytes, uint32_t n)
    {
        if (!bytes || n == 0)
            return true;
        // Test the source's last byte, not the copy: reading back a byte just written by
        // the copy stalls on store forwarding.
        const bool endsInNul = static_cast<const char *>(bytes)[n - 1] == 0;
        if (!appendRaw(bytes, n))
            return false;
        if (endsInNul)
            dropTrailingNuls();
        return true;
    }
    // All n bytes, trailing NULs included (stored bytes written back whole).
    bool appendBytes(const void *bytes, uint32_t n) { return !bytes || n == 0 || appendRaw(bytes, n); }
    bool appendDb(const DataBuffer &db);
    bool appendSb(const StringBuffer &other)
    {
        if (&other == this || !other.isValidObject())
            return false;
        return other.m_length == 0 || appendN(other.m_data, other.m_length);
    }
    bool appendChar(char c)
    {
        if (hasRoom(1) || ensureRoom(1)) {
            m_data[m_length++] = c;
            m_data[m_length] = 0;
            return true;
        }
        return false;
    }
    bool appendTwoChars(char a, char b);
    bool appendThreeChars(char a, char b, char c);
    bool appendCharN(char c, uint32_t n);
    bool appendInt(int32_t v);
    bool appendUint(uint32_t v);
    bool appendInt64(int64_t v);
    bool appendHexValue(uint32_t v, bool lowerCase, uint32_t width);
    bool appendHexBytes(const void *bytes, uint32_t n, bool spaced);
    bool appendHexDump(const void *bytes, uint32_t n);
    bool appendNameEqInt(const char *name, int32_t v);
    bool appendNameEqQuoted(const char *name, const char *value);
    uint32_t appendUntilWhitespace(const char *s);
    bool appendWindowsErrorText(uint32_t code);
    bool appendLastErrorText();
    bool prepend(const char *s);

    // ---- Comparing ----
    bool equals(const char *s) const;
    bool equalsNoCase(const char *s) const;
    bool equalsNoCaseLen(const char *s, uint32_t len) const;
    bool equalsSb(const StringBuffer &other) const;
    bool equalsSbNoCase(const StringBuffer &other) const;
    int compare(const char *s) const;
    int compareNoCase(const char *s) const;
    bool beginsWith(const char *s) const;
    bool beginsWithNoCase(const char *s) const;
    bool beginsWithN(const char *s, uint32_t n) const;
    bool beginsWithNoCaseN(const char *s, uint32_t n) const;
    bool endsWith(const char *s) const;
    bool endsWithNoCase(const char *s) const;
    bool matchesWildcard(const char *pattern, bool caseSensitive) const;
    bool is7bit(uint32_t n) const;
    int32_t intValue() const;

    // ---- Searching and counting ----
    bool containsChar(char c) const;
    bool containsAnyChar(const char *set) const;
    bool containsSubstring(const char *s) const;
    bool containsSubstringNoCase(const char *s) const;
    const char *findChar(char c) const;
    const char *findLastChar(char c) const;
    const char *findSubstring(const char *s) const;
    uint32_t countChar(char c) const;
    void countHighBytes(uint32_t *allOut, uint32_t *subsetOut) const;

    // ---- Extracting into other buffers (targets are appended to unless stated) ----
    bool getBetween(const char *startMarker, const char *endMarker, StringBuffer &target) const;
    bool getParamValue(const char *name, StringBuffer &target) const;
    // Replaces the text by its percent-decoded form (defined in lib/text/UrlEncode.cpp).
    bool urlDecode();
    bool captureToSubstring(uint32_t offset, const char *marker, uint32_t *posOut, StringBuffer &target) const;
    bool splitAtFirstChar(char c, StringBuffer &before, StringBuffer &after) const;
    bool popAfterLastChar(char c, StringBuffer &target);
    uint32_t setFromLine(const char *src, bool trim, bool lowerCase);
    void splitNameEqValue(StringBuffer &nameOut, StringBuffer &valueOut, bool unquote) const;

    // ---- Removing and keeping ----
    uint32_t removeChar(char c);
    void removeCharFrom(char c, uint32_t offset);
    uint32_t removeChunk(uint32_t offset, uint32_t n);
    void dropHighBytes();
    void keepDigitsAndSpaces();
    void removeNonTokenChars();
    bool chopAtFirstChar(char c);
    bool chopAtLastChar(char c);
    bool chopAtSubstring(const char *s, bool keepSubstring);
    void stripDirectory();

    // ---- Trimming, case, line endings ----
    uint32_t trimWhitespace();
    uint32_t trimTrailingCRLF();
    uint32_t collapseWhitespace();
    void toLowerCase();
    void toUpperCase();
    uint32_t toCRLF();
    uint32_t toLF();
    void base64UrlToStd();

    // ---- Hex and JSON text (StringBufferEncode.cpp) ----
    // Appends the bytes of hex text (a leading "0x" skipped, an odd first digit alone); digits
    // are not validated.
    static bool hexDecodeToDb(const char *text, uint32_t n, DataBuffer &target);
    bool hexDecodeInto(DataBuffer &target) const;
    // In place: control bytes, '"' and '\' escaped; UTF-8 sequences copied as they are.
    bool jsonEscape();
    // Resolves the escapes of n bytes of JSON string text and appends the result (a \u0000
    // escape appends a zero byte). False only when appending fails.
    static bool appendJsonUnescaped(const void *bytes, uint32_t n, StringBuffer &target);

    // ---- Representation changes (StringBufferTransform.cpp) ----
    // Percent-encoding in place; bytes outside the keep-set and whole UTF-8 sequences become
    // %XX. False only when the new block cannot be allocated (the text is then unchanged).
    bool percentEncodeUrl();  // keeps A-Z a-z 0-9 % & - . / = ? _ ~
    bool percentEncodePath();  // keeps A-Z a-z 0-9 % - . / _ ~
    bool percentEncodeSpaceAsPlus();  // keeps A-Z a-z 0-9 ! $ % & ' ( ) - . / : < = > ? @ _ ~; ' ' -> '+'
    bool percentEncodeKeepSubDelims();  // keeps A-Z a-z 0-9 ! $ % ' ( ) * + , - . / : < = > @ _ ~
    // Appends n bytes (0: up to the NUL; a NUL also ends) with < > & as entities.
    bool appendXmlEscaped(const char *text, uint32_t n);
    // The same three replacements in place from the offset on.
    bool encodeXmlSpecialFrom(uint32_t offset);
    // &amp; &apos; &lt; &gt; &quot; decoded in place from the offset on, in one pass; the count.
    uint32_t decodeXmlSpecialFrom(uint32_t offset);
    // & < > and the double quote as entities.
    void escapeXmlAndQuotes();
    bool appendBase64(const void *bytes, uint32_t n);
    // Decodes the text by a named binary encoding (base64, hex, ...) and appends the bytes.
    static bool decodeBinary(const StringBuffer &text, const char *encodingName, DataBuffer &out, LogBase &log);
    // Replace the text by its conversion (whatever the converter produced, even on failure).
    bool convertEncoding(int fromCodePage, int toCodePage, LogBase &log);
    bool convertFromAnsi(int toCodePage);
    bool convertToAnsi(int fromCodePage);
    bool convertUtf8ToAnsi();
    // Appends a whole file; a UTF-16 mark at the start of the text converts it to UTF-8, a
    // UTF-8 mark is removed.
    bool loadFromFile(const XString &path, LogBase &log);
    // Undoes the library's keyless byte shuffle (the permutation depends on length and byte sum).
    void unshuffleBytes();
    // Scrambled literals: unshuffled, base64-decoded, then appended or searched for.
    bool appendDecodedLiteral(const char *literal);
    bool containsDecodedLiteral(const char *literal) const;
    // {$name} placeholders filled from the map (escaped by code 22 JSON, 4 URL); unknown ones
    // dropped; "{$x.name}" looks up name.
    bool substituteVariables(const _ovHashMap &map, int encodingCode);

    // ---- Replacing ----
    uint32_t replaceChar(char from, char to);
    // replaceChar for text that may hold UTF-8: with a byte of 0x80 or above the text goes
    // through the API string, `from` and `to` being characters of the ANSI code page. Nothing
    // happens when the text is empty, `from` is 0 or the byte `from` does not occur.
    void replaceCharMultiByte(char from, char to);
    void replaceFiveChars(const char *set5, char to);
    uint32_t replaceStringWithChar(const char *s, char c);
    uint32_t replaceAll(const char *find, const char *replacement);
    uint32_t replaceAllNoCase(const char *find, const char *replacement);
    bool replaceFirst(const char *find, const char *replacement, bool noCase);
    bool replaceLast(const char *find, const char *replacement);
    bool replaceBetween(const char *startMarker, const char *endMarker, const char *newText, bool dropMarkers);

    // ---- Splitting into new heap buffers appended to the array ----
    bool split(ExtPtrArraySb &out, char delimiter, bool honourQuotes, bool honourEscapes) const;
    bool splitOnAnyChar(ExtPtrArraySb &out, const char *delimiters, bool honourQuotes, bool honourEscapes) const;
    bool splitOnLineEndings(ExtPtrArraySb &out, bool honourQuotes, bool honourEscapes) const;
    bool splitLines(ExtPtrArraySb &out) const;

private:
    // Room test of every append: length + n + 1 <= capacity. Cannot wrap: m_length <
    // m_capacity on a live buffer, and both are 0 on a destroyed one, which therefore always
    // falls through to ensureRoom and its live-marker check.
    bool hasRoom(uint32_t n) const { return n < m_capacity - m_length; }
    // Appends n bytes (no NUL trimming).
    bool appendRaw(const void *bytes, uint32_t n)
    {
        if (!hasRoom(n))
            return appendGrowing(bytes, n);
        // Locals taken before the copy so nothing is reloaded after it.
        char *dst = m_data + m_length;
        const uint32_t newLength = m_length + n;
        std::memcpy(dst, bytes, n);
        dst[n] = 0;
        m_length = newLength;
        return true;
    }
    bool appendGrowing(const void *bytes, uint32_t n);
    void dropTrailingNuls()
    {
        while (m_length && m_data[m_length - 1] == 0)
            --m_length;
    }
    void setLengthAndTerminate(uint32_t n)
    {
        m_length = n;
        m_data[n] = 0;
    }
    void resetToEmptyInline();
    void installBlock(char *block, uint32_t size, uint32_t length);
    bool percentEncodeKeeping(int keepSet, bool spaceAsPlus);
    void replaceWithBytes(const DataBuffer &db);
    bool replaceOne(const char *matchAt, uint32_t findLen, const char *replacement);
    uint32_t replaceAllImpl(const char *find, const char *replacement, bool noCase);
    bool splitCore(ExtPtrArraySb &out, const char *delimiters, uint32_t nDelims, bool lineEndings, bool honourQuotes,
                   bool honourEscapes, bool minimize) const;

    unsigned char m_magic;
    unsigned char m_secure;
    char *m_data;
    char m_inline[kInlineSize];
    char *m_heap;
    uint32_t m_capacity;  // room limit: the heap block's size, 82 while inline, 0 once destroyed
    uint32_t m_length;
    uint32_t m_growBy;
};

}  // namespace orvane
