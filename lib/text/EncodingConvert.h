// EncodingConvert: the single entry for text conversion between code pages. The dispatcher and the
// Unicode-form converters live in EncodingConvert.cpp; the table-driven converters between a table
// code page and UTF-16LE in EncodingConvertTables.cpp.
#pragma once
#include <cstdint>

class DataBuffer;
class HashConvert;
class LogBase;
class UnicodeLookup;
namespace orvane {
class StringBuffer;
}

class EncodingConvert {
public:
    EncodingConvert() = default;
    virtual ~EncodingConvert() = default;

    // ---- Entry points (append to out, never clear it) ----
    bool EncConvert(int fromCodePage, int toCodePage, const unsigned char *bytes, uint32_t n, DataBuffer &out,
                    LogBase &log);
    bool convertWithBom(int fromCodePage, int toCodePage, const unsigned char *bytes, uint32_t n, DataBuffer &out,
                        LogBase &log);
    bool convertFromAnsi(int toCodePage, const unsigned char *bytes, uint32_t n, DataBuffer &out, LogBase &log);
    bool convertToAnsi(int fromCodePage, const unsigned char *bytes, uint32_t n, DataBuffer &out, LogBase &log);
    bool convertFromCharset(const orvane::StringBuffer &fromCharset, int toCodePage, const unsigned char *bytes,
                            uint32_t n, DataBuffer &out, LogBase &log);
    bool convertToCharset(int fromCodePage, const orvane::StringBuffer &toCharset, const unsigned char *bytes,
                          uint32_t n, DataBuffer &out, LogBase &log);
    bool convertToCharsetWithBom(int fromCodePage, const orvane::StringBuffer &toCharset, const unsigned char *bytes,
                                 uint32_t n, DataBuffer &out, LogBase &log);

    // ---- Unicode forms ----
    bool convertFromUnicode(const unsigned char *utf16le, uint32_t n, DataBuffer &out, LogBase &log);
    bool cv_utf8_to_utf16(const unsigned char *utf8, uint32_t n, DataBuffer &out, LogBase &log);

    // ---- Table-driven conversion between a table code page and UTF-16LE ----
    bool convertToUnicodeHC(int fromCodePage, const unsigned char *bytes, uint32_t n, DataBuffer &out, LogBase &log);
    bool convertToUnicodeByLookup(const UnicodeLookup *lookup, const unsigned char *bytes, uint32_t n, DataBuffer &out,
                                  LogBase &log);
    bool convertToUnicodeHCVar(const HashConvert *table, const unsigned char *bytes, uint32_t n, DataBuffer &out,
                               LogBase &log);
    bool convertFromUnicodeHC(int toCodePage, const unsigned char *utf16le, uint32_t n, DataBuffer &out, LogBase &log);
    bool encodeWithTable(const HashConvert *table, const unsigned char *utf16le, uint32_t n, DataBuffer &out,
                         LogBase &log);
    // UTF-8 straight into a table code page whose table is loaded: the bytes, result and error
    // flag of cv_utf8_to_utf16 followed by convertFromUnicodeHC, without the UTF-16 copy.
    bool encodeUtf8WithTable(int toCodePage, const unsigned char *utf8, uint32_t n, DataBuffer &out);

    // Frees every code-page table (library-wide clean-up).
    static void freeAllTables();

    bool getFoundErrors() const { return m_foundErrors; }

    int32_t m_errorAction = 0;  // 0: drop what cannot be converted
    int32_t m_fromCodePage = 0;
    int32_t m_toCodePage = 0;
    bool m_foundErrors = false;

protected:
    bool convert_a(int fromCodePage, int toCodePage, const unsigned char *bytes, uint32_t n, DataBuffer &out,
                   LogBase &log);
};
