// The ordered header-field list of HTTP requests, responses and MIME parts: case-insensitive
// look-up and editing, the parsed Content-Type record, and emission in stored order or in the
// three fixed request field orders. Parsing raw header text is in MimeHeaderParse.cpp.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovParamSet.h"
#include "http/message/MimeField.h"

class LogBase;
class _ovCharset;

// What a parsed Content-Type value says. Filled only through a header's attached MimeControl.
class ContentTypeInfo : public NonRefCountedObj {
public:
    ContentTypeInfo() = default;
    ~ContentTypeInfo() override = default;

    // The charset (may be null) is cleared and then selected by a "charset" attribute.
    void parseHeaderValue(const char *value, _ovCharset *charset, LogBase &log);

    const orvane::StringBuffer &getContentType() const { return m_contentType; }
    const orvane::StringBuffer &getName() const { return m_name; }
    const orvane::StringBuffer &getProtocol() const { return m_protocol; }
    const orvane::StringBuffer &getMicalg() const { return m_micalg; }
    const orvane::StringBuffer &getBoundary() const { return m_boundary; }
    const orvane::StringBuffer &getSmimeType() const { return m_smimeType; }
    const orvane::StringBuffer &getType() const { return m_type; }
    const orvane::StringBuffer &getReportType() const { return m_reportType; }
    bool getFlowed() const { return m_flowed; }
    const _ovParamSet &getExtraParams() const { return m_extra; }

private:
    orvane::StringBuffer m_contentType;
    orvane::StringBuffer m_name;
    orvane::StringBuffer m_protocol;
    orvane::StringBuffer m_micalg;
    orvane::StringBuffer m_boundary;
    orvane::StringBuffer m_smimeType;
    orvane::StringBuffer m_type;
    orvane::StringBuffer m_reportType;
    bool m_flowed = true;
    _ovParamSet m_extra;
};

// What the quick-request emitter needs of the HTTP options.
struct MimeHttp1Settings {
    bool allowGzip = false;  // "AllowGzip": the default Accept-Encoding is gzip
    bool contentTypeSet = false;  // the caller set a non-empty Content-Type request header
};

class MimeHeader : public OrvaneObject {
public:
    MimeHeader() = default;
    ~MimeHeader() override;
    MimeHeader(const MimeHeader &) = delete;
    MimeHeader &operator=(const MimeHeader &) = delete;

    // ---- Editing (a null value adds nothing; the field's post-processing applies) ----
    void addField(const char *name, const char *value, bool atFront, LogBase &log);
    void addField(const char *name, const char *value, bool atFront = false);
    void replaceField(const char *name, const char *value, LogBase &log);
    void replaceField(const char *name, const char *value);
    // A null, blank or empty value removes every field of the name (blank/empty: unless
    // keepEmpty); else the first field of the name is updated in place and later ones removed.
    void replaceFieldEx(const char *name, const char *value, bool atFront, bool keepEmpty, LogBase &log);
    void removeField(const char *name, bool all);
    void clear();
    // Copies the other header's fields; the code page becomes 0, folding flag and control stay.
    void copyFrom(const MimeHeader &other);
    // Parsed fields: Content-Type replaces in place and feeds the attached control; every
    // other field is appended. Takes ownership of the field.
    void addParsedField(MimeField *field, LogBase &log);

    // ---- Looking up (names match by length and ASCII case) ----
    int getNumFields() const { return (int)m_fields.size(); }
    MimeField *getFieldByIndex(int index) const;
    bool getFieldNameByIndex(int index, orvane::StringBuffer &out) const;
    bool getFieldValueByIndex(int index, orvane::StringBuffer &out) const;
    MimeField *findField(const char *name) const;
    bool getFieldValue(const char *name, orvane::StringBuffer &out) const;
    bool hasField(const char *name) const { return findField(name) != nullptr; }
    bool hasFieldWithValue(const char *name, const char *value) const;
    bool fieldValueContains(const char *name, const char *pattern, bool noCase) const;
    // The attribute of the first field of that name ("charset" of Content-Type ...).
    bool getFieldAttribute(const char *fieldName, const char *attrName, orvane::StringBuffer &out) const;

    // ---- Writing (every line CR LF ended; lines are appended to out) ----
    bool appendFieldLine(const char *fieldName, orvane::StringBuffer &out, int codePage, LogBase &log);
    // Stored order, no trailing line break.
    void getMimeHeader(orvane::StringBuffer &out, const char *excludedPrefix, int codePage, bool contentFieldsOnly,
                       LogBase &log);
    // Quick requests. extraLines (may be null) are written after Referer.
    void getMimeHeaderHttp1(orvane::StringBuffer &out, const char *verb, int codePage,
                            const MimeHttp1Settings &settings, const char *extraLines, LogBase &log);
    // Each part of a multipart/form-data body.
    void getMimeHeaderHttp2(orvane::StringBuffer &out, int codePage, bool skipContentType, bool skipContentLength,
                            bool skipExpect, bool skipTransferEncoding, bool skipContentEncoding,
                            bool skipContentTransferEncoding, LogBase &log);
    // Full requests: firstLines (Content-Type), secondLines (Content-Length) and thirdLines
    // (Cookie) are written after Referer, each when non-empty.
    void getMimeHeaderHttp3(orvane::StringBuffer &out, int codePage, const char *thirdLines, const char *firstLines,
                            const char *secondLines, bool expect100, LogBase &log);
    void logFields(LogBase &log) const;

    // ---- Settings ----
    int getHeaderCodePage() const { return m_codePage; }
    void setHeaderCodePage(int codePage) { m_codePage = codePage; }
    bool getFolding() const { return m_folding; }
    void setFolding(bool on) { m_folding = on; }
    MimeControl &control() { return m_control; }
    const MimeControl &control() const { return m_control; }

private:
    int emitCodePage(int codePage) const;
    void eraseAt(size_t i);
    // Appends the field's line and CR LF; the folding flag rule applies.
    void appendLine(MimeField &f, orvane::StringBuffer &out, int codePage, LogBase &log);

    int32_t m_codePage = 0;
    std::vector<MimeField *> m_fields;  // owned
    bool m_folding = true;
    MimeControl m_control;
};

// Parses raw header text (NUL-terminated; may run past the header) into the header's fields.
// terminator null: CR LF CR LF. knownCodePage 0: unknown. charsetClue may be null or empty.
void loadMimeHeaderText(MimeHeader &header, const char *rawText, const char *terminator, int knownCodePage,
                        const char *charsetClue, LogBase &log);

// Appends caller-supplied header lines: lines are separated by CR LF only, a lone CR or LF
// becomes a space and empty lines are dropped, so the text can neither end the header early
// nor slip a line break into a field; each line is ended by CR LF.
void appendHeaderLines(orvane::StringBuffer &out, const char *lines);
