// XString: the API string. One text held in up to three views (UTF-8, the ANSI code page, and
// host-order UTF-16 or UTF-32), each converted from another only when asked for; an edit through
// one view marks the others stale. Optional wiping of every view before release.
#pragma once
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"

class LogBase;
class _ovCharset;
class _ovHashMap;

constexpr uint32_t kXStringTag = 0xC8E20FF6;

class XString : public OrvaneObject {
public:
    XString();
    // UTF-8 text (a leading EF BB BF is skipped); null gives the empty string.
    explicit XString(const char *utf8);
    ~XString() override;
    XString(const XString &) = delete;
    XString &operator=(const XString &) = delete;

    static XString *createNewObject();  // null when memory is exhausted
    bool checkValidity() const;
    void setSecureX(bool secure);
    void clear();
    void weakClear();
    void secureClear();
    bool isEmpty() const;

    // ---- Views (each made valid on demand; none fails) ----
    const char *getUtf8();
    const orvane::StringBuffer &getUtf8Sb();
    // For editing in place: the other views are dropped.
    orvane::StringBuffer &getUtf8SbRw();
    const char *getAnsi();
    const orvane::StringBuffer &getAnsiSb();
    const orvane::StringBuffer &getCurrentSb();
    // Host-order UTF-16 with its terminator; never null.
    const char16_t *getUtf16();
    const char16_t *getWideStr() { return getUtf16(); }
    const char32_t *getUtf32();
    const DataBuffer &getUtf16Db();
    uint32_t getSizeUtf8();
    uint32_t getSizeAnsi();
    uint32_t getSizeUtf16();  // bytes, without the terminator
    uint32_t getNumChars();

    // ---- Setting (each replaces the text) ----
    bool setFromUtf8(const char *utf8);
    bool setFromUtf8N(const char *bytes, uint32_t n);
    bool setFromSbUtf8(const orvane::StringBuffer &sb);
    bool setFromAnsi(const char *ansi);
    bool setFromUtf16(const char16_t *units);
    bool setFromUtf16N(const char16_t *units, uint32_t n);
    bool setFromCharsetDb(const char *charset, const DataBuffer &db, LogBase *log);
    // "utf-8" and "ansi" take over the caller's buffer; other charsets leave it untouched.
    bool setFromEncodingDb(DataBuffer &db, const char *charset);
    bool takeFromUtf8Db(DataBuffer &db);
    bool takeFromAnsiDb(DataBuffer &db);
    bool takeFromSbUtf8(orvane::StringBuffer &sb);
    bool copyFromX(const XString &other);

    // ---- Appending (null or empty input succeeds without change) ----
    bool appendUtf8(const char *utf8);
    bool appendUtf8N(const char *bytes, uint32_t n);
    bool appendSbUtf8(const orvane::StringBuffer &sb);
    bool appendUsAscii(const char *ascii);
    bool appendAnsi(const char *ansi);
    bool appendAnsiN(const char *bytes, uint32_t n);
    bool appendUtf16N(const char16_t *units, uint32_t n);
    bool appendUtf16LeN(const unsigned char *bytes, uint32_t nUnits);
    bool appendWideStr(const char16_t *units);
    bool appendUtf16Le(const unsigned char *bytes);
    bool appendUtf32N(const char32_t *units, uint32_t n);
    bool appendX(const XString &other);
    bool appendFromEncodingDb(const DataBuffer &db, const char *charset);

    // ---- Comparing and searching (XStringCompare.cpp); UTF-8 arguments may start with a mark ----
    // By the other's valid view: UTF-8 bytes, else the wide view in the other's unit width.
    bool equalsX(XString &other);
    bool equalsUtf8(const char *utf8);  // null or empty: isEmpty()
    bool equalsAnsi(const char *ansi);
    // ASCII letters ignore case; every other byte must be identical.
    bool equalsIgnoreCaseAscii(const char *text);
    // ASCII by the ASCII rule, other characters by the UCS-2 lower-case mapping.
    bool equalsIgnoreCaseUtf8(const char *utf8);
    bool beginsWithUtf8(const char *utf8, bool ignoreCase);  // null: false, empty: true
    bool containsSubstrUtf8(const char *utf8);
    // Searched in the ANSI view, ASCII case ignored.
    bool containsSubstrNoCase(const char *utf8);
    // Index in UTF-16 units; 0xFFFFFFFF when absent or null; 0 for the empty text.
    uint32_t indexOfUtf8(const char *utf8);
    // The last occurrence of the byte in the UTF-8 view, or null.
    const char *findCharUtf8(char c);
    bool matchesWildcardUtf8(const char *pattern, bool ignoreCase);
    bool is7bit();
    // Out (emptied first) receives the text after the start markers up to the end marker (or
    // to the end); false when a given marker is absent. Null or empty markers are skipped.
    bool getBetweenMarkers(const char *start, const char *start2, const char *end, XString &out);

    // ---- Editing ----
    // Single-character edits: on the ANSI view when valid, else on the UTF-16 view.
    bool chopAtFirstChar(char c);
    void removeCharOccurrences(char c);
    // Latin-1 letters in the ANSI view for the four Latin code pages, else UTF-16 case tables.
    void toLowerCase();
    void toUpperCase();
    // Spaces, tabs, CR and LF at both ends; the number removed.
    uint32_t trimWhitespace();
    // Edits of the UTF-8 view; when they change the text only that view stays valid.
    bool chopAtSubstrUtf8(const char *utf8, bool keepSubstring);
    bool replaceFirstUtf8(const char *find, const char *replacement, bool ignoreCase);
    bool replaceLastUtf8(const char *find, const char *replacement);
    uint32_t replaceAllUtf8(const char *find, const char *replacement, bool ignoreCase);
    // A "0" in front when the byte length of the current 8-bit view is odd (hex text).
    void prependZeroIfOdd();
    // {$name} placeholders of the UTF-8 view filled from the map (code 22 JSON, 4 URL escaping).
    bool substituteVariables(const _ovHashMap &map, int encodingCode);
    // Every `from` becomes `to` (both single bytes of the ANSI code page). With a valid ANSI view
    // the bytes are replaced there; otherwise the UTF-16 units of the two characters are
    // replaced in the wide view, which is then the only valid view (a `to` of 0 does nothing).
    void replaceChar(char from, char to);

    // ---- Conversion to other code pages (appended to db) ----
    bool getConvertedToCodePage(int codePage, DataBuffer &db);
    bool getConvertedToCodePageWithBom(int codePage, DataBuffer &db);
    bool getConvertedToCharset(const _ovCharset &charset, DataBuffer &db);
    bool getConvertedToCharsetWithBom(const _ovCharset &charset, DataBuffer &db);
    bool getConvertedByName(const char *charset, bool withBom, DataBuffer &db);
    // db is cleared first; the terminator's two zero bytes only when asked for.
    void getUtf16Le(bool withTerminator, DataBuffer &db);
    void getUtf16Be(bool withTerminator, DataBuffer &db);

    uint32_t m_tag = kXStringTag;
    uint8_t m_wideValid = 0;
    uint8_t m_ansiValid = 1;
    uint8_t m_utf8Valid = 1;
    uint8_t m_wideIs16 = 1;
    DataBuffer m_wide;  // host-order units and one zero unit
    orvane::StringBuffer m_ansi;  // text in the ANSI code page
    orvane::StringBuffer m_utf8;  // never starts with a byte-order mark
    uint8_t m_secure = 0;

private:
    bool tagOk() const { return m_tag == kXStringTag; }
    void setEmptyState();
    void onlyUtf8();
    void ansiEdited();
    void changeCase(bool upper);
    uint32_t wideTerminatorSize() const { return m_wideIs16 ? 2 : 4; }
    int wideCodePage() const { return m_wideIs16 ? 1200 : 12000; }
    uint32_t wideTextSize() const;
};

// Clears db and converts n bytes from the ANSI code page to UTF-8 into it.
bool ansiToUtf8Db(const char *bytes, uint32_t n, DataBuffer &db);
