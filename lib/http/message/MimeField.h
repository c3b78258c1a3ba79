// One header field of a MimeHeader: a name and a UTF-8 value, normalised whenever they are set
// (encoded words decoded, line breaks removed, numbered continuations joined) and written back
// encoded (RFC 2047 Q/B) and folded for a target code page. Also the quoted-run splitter
// ParamString and the multipart boundary generator.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"

class LogBase;
class _ovCharset;
class ContentTypeInfo;

constexpr uint32_t kMimeFieldTag = 0x34AB8702;

enum class MimeFieldKind : uint8_t {
    Text = 1,  // unstructured text
    Attributes = 2,  // value; name=value; ...
    AddressList = 3,  // To, Cc, From ...
};

// Options a MimeHeader hands to every field operation. The HTTP code sets only plain fields.
struct MimeControl {
    bool m_plainFields = false;  // never fold or encode; no address or attribute kinds
    bool m_mailOption = false;  // address lists re-emitted parsed; Received & co. collapsed
    _ovCharset *m_charset = nullptr;  // receives the charset of a parsed Content-Type
    ContentTypeInfo *m_contentType = nullptr;  // receives the parsed Content-Type
};

class MimeField : public OrvaneObject {
public:
    MimeField();
    ~MimeField() override;
    MimeField(const MimeField &) = delete;
    MimeField &operator=(const MimeField &) = delete;

    static MimeField *createNew();  // null when memory runs out
    MimeField *clone() const;  // null when memory runs out or this field is invalid

    bool isValidField() const { return isValidObject() && m_fieldTag == kMimeFieldTag; }

    // ---- Setting content (each runs setMfPostProcess) ----
    void mfSetContents(const char *name, const char *value, const MimeControl &ctrl, LogBase &log);
    // "name: value" in one line; false when the line holds no ':'.
    bool mfSetContentsSb(const orvane::StringBuffer &line, const MimeControl &ctrl, LogBase &log);
    void setMfPostProcess(const MimeControl &ctrl, LogBase &log);
    void combineStarQB(const char *baseName, LogBase &log);

    // ---- Reading ----
    const orvane::StringBuffer &getName() const { return m_name; }
    const orvane::StringBuffer &getValue() const { return m_value; }
    bool nameEquals(const char *text) const;
    bool getAllowFolding() const { return m_allowFolding; }
    bool getAllowEncoding() const { return m_allowEncoding; }
    MimeFieldKind getKind() const { return m_kind; }
    void setAllowFolding(bool allow) { m_allowFolding = allow; }

    // ---- Writing ----
    // out := name ": " value, the value encoded and folded for the code page. The written
    // value never carries a CR or LF other than a fold (CR LF, then a blank, then text).
    void emitMfEncoded(orvane::StringBuffer &out, int codePage, const MimeControl &ctrl, LogBase &log);
    // Appends only the value, with the same guarantee.
    void emitMfEncodedValue(orvane::StringBuffer &out, int codePage, const MimeControl &ctrl, LogBase &log);
    void emitMfData(orvane::StringBuffer &out, bool qEncoding, const unsigned char *bytes, uint32_t n, int codePage,
                    const MimeControl &ctrl, LogBase &log);
    void emitMfText(orvane::StringBuffer &out, bool qEncoding, const unsigned char *bytes, uint32_t n, int codePage,
                    const MimeControl &ctrl, LogBase &log);
    void emitMfAttributes(orvane::StringBuffer &out, bool qEncoding, const unsigned char *bytes, uint32_t n,
                          int codePage, const MimeControl &ctrl, LogBase &log);
    bool needsEncoding(const unsigned char *bytes, uint32_t n, int codePage, LogBase &log) const;
    void appendWithFolding(orvane::StringBuffer &out, const unsigned char *bytes, uint32_t n, int codePage,
                           LogBase &log);

    void logNameValue(LogBase &log) const;
    void logValue(LogBase &log) const;

private:
    uint32_t m_fieldTag = kMimeFieldTag;
    bool m_allowFolding = true;
    bool m_allowEncoding = true;
    MimeFieldKind m_kind = MimeFieldKind::Text;
    orvane::StringBuffer m_name;
    orvane::StringBuffer m_value;
};

// True when the bytes hold '?', one of Q B q b, then '?'; false for 3 bytes or fewer.
bool containsEncodedWordMarker(const unsigned char *bytes, uint32_t n);

// The value of a header field as logs may show it: for Authorization and Proxy-Authorization
// only the scheme word and "***" (credentials of any scheme stay out of logs); otherwise the
// value itself.
void maskCredentialFieldValue(const orvane::StringBuffer &name, const orvane::StringBuffer &value,
                              orvane::StringBuffer &out);

// out := twelve '-' and twelve pairs of '0' and a random digit (36 characters).
void generateMimeBoundary(orvane::StringBuffer &out);

// A header value with every double-quoted run replaced by "<[[n]]>" (n counting from 0) and
// the runs kept aside, so splitting on ';' and '=' cannot cut inside a quoted text.
class ParamString {
public:
    // With honourEscapes, a backslash inside a run takes the next byte (an escaped double
    // quote becomes a plain one, any other byte keeps its backslash).
    void setString(const char *text, bool honourEscapes);
    const orvane::StringBuffer &getString() const { return m_text; }
    // Run n without its quotes, or null.
    const char *getParam(int n) const;
    int getNumParams() const { return (int)m_runs.size(); }

private:
    orvane::StringBuffer m_text;
    std::vector<std::string> m_runs;
};
