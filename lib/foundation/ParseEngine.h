// A cursor over a copy of a text with the seek, skip and capture steps that the hand-written
// parsers (markup, headers, charset sniffing) are built from. The text is NUL-terminated; scans
// stop on a NUL byte, which reads as the end, and the cursor never passes the terminating NUL.
#pragma once
#include <cstdint>

#include "foundation/StringBuffer.h"

class DataBuffer;

class ParseEngine {
public:
    ParseEngine();
    // Copies the buffer's bytes (trailing NUL bytes dropped).
    explicit ParseEngine(const DataBuffer &bytes);
    virtual ~ParseEngine();
    ParseEngine(const ParseEngine &) = delete;
    ParseEngine &operator=(const ParseEngine &) = delete;

    // Replaces the text by a copy (null reads as ""); cursor 0.
    void setString(const char *text);
    // Appends to the text, cursor unchanged; false for null or 0 bytes, or when room cannot be made.
    bool appendData(const void *bytes, uint32_t n);

    bool atEnd() const { return m_base[m_pos] == 0; }
    // The byte at the cursor (0 at the end), then the cursor advances unless at the end.
    char nextChar();
    // Removes every occurrence of c from the cursor on.
    void removeCharFromRest(char c);

    // Advance while the byte at the cursor belongs to the set (null or "" does nothing).
    void skipChars(const char *set);
    void skipChars4(char a, char b, char c, char d);

    // Case-sensitive search from the cursor; when found the cursor moves just past the match.
    // False (cursor unchanged) when absent or for a null or empty text.
    bool seekPast(const char *text);
    // ASCII-case-insensitive search; when found the cursor moves onto the match's first byte.
    bool seekNoCase(const char *text);
    // Advance to the next c; stop on `stop` when it comes first (false). True at the end.
    // The stop byte is tested first, so c == stop answers false on it.
    bool seekCharUnless(char c, char stop);

    // Append everything up to (not including) the first stop byte or the end; the cursor stops
    // on that byte.
    void captureToChar(char c, orvane::StringBuffer &out);
    void captureToNextChar2(char a, char b, orvane::StringBuffer &out);
    void captureToNextChar4(char a, char b, char c, char d, orvane::StringBuffer &out);
    void captureToNextChar5(char a, char b, char c, char d, char e, orvane::StringBuffer &out);
    void captureToNextChar7(char a, char b, char c, char d, char e, char f, char g, orvane::StringBuffer &out);
    // Append the run up to the first byte of the set (or the end), step past it, return its
    // length; 0 and nothing done for a null or empty set.
    uint32_t captureUntilInSet(const char *set, orvane::StringBuffer &out);
    // Same step under the name some callers use.
    uint32_t captureWhileInSet(const char *set, orvane::StringBuffer &out) { return captureUntilInSet(set, out); }
    // As captureUntilInSet, except that a member directly after a backslash (within the run)
    // does not end it.
    void captureUntilInSetUnescaped(const char *set, orvane::StringBuffer &out);
    // captureToChar that skips occurrences inside '...' or "..." stretches; when no occurrence
    // lies outside quotes, falls back to captureToChar from the same place.
    void captureToCharOutsideQuotes(char c, orvane::StringBuffer &out);
    // ASCII-case-insensitive search; when found, appends from the cursor through the match and
    // moves past it. False (nothing appended, cursor unchanged) when absent.
    bool captureThroughNoCase(const char *text, orvane::StringBuffer &out);
    // Copies bytes until the one that brings depth to 0 (included): close lowers it, otherwise
    // open raises it. Depth 0 answers true at once; false when the end came first (everything
    // to the end has then been copied).
    bool captureToMatchingClose(char open, char close, int depth, orvane::StringBuffer &out);

    // ---- Looking at the text without scanning ----
    char peek() const { return m_base[m_pos]; }
    // The byte `ahead` places after the cursor; 0 when that lies at or past the end.
    char peekAhead(uint32_t ahead) const;
    // True when text (non-empty) starts at the cursor, case-sensitively / ignoring ASCII case.
    bool startsWith(const char *text) const;
    bool startsWithNoCase(const char *text) const;
    // Advance by up to n bytes, stopping on the end; returns how many were passed.
    uint32_t skipN(uint32_t n);
    // The unread text (NUL-terminated).
    const char *rest() const { return m_base + m_pos; }
    int32_t position() const { return m_pos; }
    // Moves the cursor back or forward to pos, clamped to [0, text length].
    void setPosition(int32_t pos);
    const orvane::StringBuffer &text() const { return m_text; }

private:
    void refreshBase() { m_base = m_text.getString(); }
    void captureToAnyOf(const char *stops, uint32_t nStops, orvane::StringBuffer &out);
    const char *findNoCase(const char *text) const;

    orvane::StringBuffer m_text;
    const char *m_base;
    int32_t m_pos;
};
