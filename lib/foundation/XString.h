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

    // ---- Editing ----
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
    DataBuffer m_wide;             // host-order units and one zero unit
    orvane::StringBuffer m_ansi;   // text in the ANSI code page
    orvane::StringBuffer m_utf8;   // never starts with a byte-order mark
    uint8_t m_secure = 0;

private:
    bool tagOk() const { return m_tag == kXStringTag; }
    void setEmptyState();
    void onlyUtf8();
    uint32_t wideTerminatorSize() const { return m_wideIs16 ? 2 : 4; }
    int wideCodePage() const { return m_wideIs16 ? 1200 : 12000; }
    uint32_t wideTextSize() const;
};

// Clears db and converts n bytes from the ANSI code page to UTF-8 into it.
bool ansiToUtf8Db(const char *bytes, uint32_t n, DataBuffer &db);
