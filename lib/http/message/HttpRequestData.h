// The body model of a full request: bytes in memory, a body file, or form items that become an
// url-encoded or name=value text, a query, or a multipart/form-data body written byte for byte
// (with its exact length computed by a dry run), plus the size estimates and the body bytes
// used by request signatures.
#pragma once
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "http/message/MimeHeader.h"

class LogBase;
class ProgressMonitor;
class _ovOutput;

// Body kinds of a request, as the header generator reports them to the body sender.
enum HttpBodyKind : int {
    kBodyNone = 0,
    kBodyMultipartForm = 1,
    kBodyEncodedItems = 2,
    kBodyFile = 3,
    kBodyMemory = 4,
    kBodyOtherMultipart = 5,
};

class HttpRequestItem : public OrvaneObject {
public:
    static HttpRequestItem *createNew();  // null when memory is exhausted
    HttpRequestItem() = default;
    ~HttpRequestItem() override = default;

    bool streamsFromFile() const { return m_streamFromFile && !m_filePath.isEmpty(); }
    // The file's size when streamed (ok false when it cannot be read), else the data size.
    int64_t getDataSize(LogBase &log, bool &ok);
    // As getDataSize for a file; for data, the length in the transfer encoding
    // ("base64" or "quoted-printable", else as is).
    int64_t getEncodedSize(const char *transferEncoding, LogBase &log, bool &ok);
    // Text parameters only: the UTF-8 value converted to the charset (empty or "ansi": the
    // ANSI code page), replacing out.
    bool getTextInCharset(const char *charset, orvane::StringBuffer &out, LogBase &log);
    void logItem(LogBase &log);

    DataBuffer m_data;
    orvane::StringBuffer m_contentType;
    bool m_streamFromFile = false;
    XString m_filePath;
    XString m_name;
    MimeHeader m_header;  // extra fields of the part
    bool m_headerWritten = false;
    bool m_textParam = false;
    bool m_noEquals = false;
};

class HttpRequestData {
public:
    HttpRequestData() { m_items.m_ownsObjects = true; }
    virtual ~HttpRequestData() = default;
    HttpRequestData(const HttpRequestData &) = delete;
    HttpRequestData &operator=(const HttpRequestData &) = delete;

    // Without allowDuplicates, an item of that exact name is updated instead of a new one added.
    bool addParam(const char *name, const char *value, bool allowDuplicates, bool noEquals);
    int getNumParams() const { return m_items.getSize(); }
    HttpRequestItem *getParam(int index) const { return static_cast<HttpRequestItem *>(m_items.elementAt(index)); }
    void removeAllParams() { m_items.removeAllObjects(); }

    // Both replace out and keep a copy as the encoded items.
    void genUrlEncoded(orvane::StringBuffer &out, const char *charset);
    void genNameValue(orvane::StringBuffer &out, const char *charset);

    // Writes the multipart body to out (null: only computes the length into m_length).
    // Null charset or boundary means the ones used last.
    bool genMultipartFormData(const char *charset, const char *boundary, _ovOutput *out, ProgressMonitor *pm,
                              LogBase &log);
    int64_t approxMultipartSize();
    int64_t computeApproxRequestDataSize(int kind, LogBase &log);
    // The body of a kind as bytes (appended), for signatures.
    bool genRequestBody(int kind, DataBuffer &out, ProgressMonitor *pm, LogBase &log);
    void logRequestItems(LogBase &log);

    DataBuffer m_body;
    XString m_bodyFile;
    ExtPtrArray m_items;
    orvane::StringBuffer m_multipartCharset;
    orvane::StringBuffer m_boundary;
    orvane::StringBuffer m_encodedItems;
    int64_t m_length = 0;

private:
    void genForm(orvane::StringBuffer &out, const char *charset, bool urlEncode);
    // The part header of one item as step 5 writes it; false ends the body with failure.
    bool buildPartHeader(HttpRequestItem &item, int codePage, bool suppressUpper, bool estimate,
                         orvane::StringBuffer &header, orvane::StringBuffer &transferEncoding,
                         orvane::StringBuffer &text, ProgressMonitor *pm, LogBase &log);
};

// Writes the item's data (a file as it is; memory bytes in the transfer encoding) and adds
// the unencoded byte count.
bool sendDataToOutput(HttpRequestItem &item, const char *transferEncoding, _ovOutput &out, LogBase &log,
                      ProgressMonitor *pm, int64_t &count);
