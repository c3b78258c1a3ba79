// Form encodings, the multipart/form-data writer and the body-size estimates of a request.
#include "http/message/HttpRequestData.h"

#include <new>

#include "foundation/LogBase.h"
#include "http/message/HttpBodyTypes.h"
#include "net/_ovIoParams.h"
#include "services/DataSource.h"
#include "services/FileSys.h"
#include "services/Output.h"
#include "services/ProgressMonitor.h"
#include "text/EncodingConvert.h"
#include "text/UrlEncode.h"
#include "text/_ovCharset.h"

using orvane::StringBuffer;

namespace {

enum CodePages : int {
    kCpUtf16Le = 1200,
    kCpUtf16Be = 1201,
    kCpUtf32Le = 12000,
    kCpUtf32Be = 12001,
    kCpUsAscii = 20127,
    kCpUtf8 = 65001,
};

// Names and filenames inside a part header travel in double quotes on one line: the quote,
// CR and LF are percent-escaped as form-submitting browsers do, so caller text can neither
// close the quoted string nor start a header line of its own.
void appendQuotedPartParam(StringBuffer &header, const char *param, const StringBuffer &value)
{
    header.append(param);
    header.appendChar('"');
    for (uint32_t i = 0; i < value.length(); ++i) {
        const char c = value.charAt(i);
        if (c == '"')
            header.append("%22");
        else if (c == '\r')
            header.append("%0D");
        else if (c == '\n')
            header.append("%0A");
        else
            header.appendChar(c);
    }
    header.appendChar('"');
}

// UTF-8 text in the form charset (unchanged when no conversion applies or it fails).
void toFormCharset(const char *utf8, uint32_t n, int codePage, StringBuffer &out)
{
    out.clear();
    if (codePage == 0) {
        out.appendBytes(utf8, n);
        return;
    }
    DataBuffer conv;
    EncodingConvert ec;
    LogNull quiet;
    if (ec.EncConvert(kCpUtf8, codePage, reinterpret_cast<const unsigned char *>(utf8), n, conv, quiet))
        out.appendBytes(conv.getData(), conv.getSize());
    else
        out.appendBytes(utf8, n);
}

const char *lastPathComponent(const char *path)
{
    const char *name = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

}  // namespace

// ---- HttpRequestItem ----

HttpRequestItem *HttpRequestItem::createNew() { return new (std::nothrow) HttpRequestItem(); }

int64_t HttpRequestItem::getDataSize(LogBase &log, bool &ok)
{
    ok = true;
    if (!streamsFromFile())
        return m_data.getSize();
    return getFileSize64(m_filePath, log, ok);
}

int64_t HttpRequestItem::getEncodedSize(const char *transferEncoding, LogBase &log, bool &ok)
{
    if (streamsFromFile())
        return getDataSize(log, ok);
    ok = true;
    StringBuffer te(transferEncoding ? transferEncoding : "");
    const char *name = te.equals("base64")                   ? "base64_mime"
                       : te.equalsNoCase("quoted-printable") ? "quoted-printable"
                                                             : nullptr;
    if (!name)
        return m_data.getSize();
    StringBuffer enc;
    DataBuffer::encodeBytes(name, m_data.getData(), m_data.getSize(), enc);
    return enc.length();
}

bool HttpRequestItem::getTextInCharset(const char *charset, StringBuffer &out, LogBase &log)
{
    out.clear();
    if (!m_textParam)
        return false;
    if (streamsFromFile()) {
        if (!m_data.loadFile(m_filePath.getUtf8(), &log)) {
            log.logError("Failed to load HTTP item data from file.");
            return false;
        }
        m_streamFromFile = false;
    }
    DataBuffer conv;
    EncodingConvert ec;
    bool ok;
    if (charset && *charset && std::strcmp(charset, "ansi") != 0) {
        if (log.m_verbose)
            log.logData("convertToCharset", charset);
        StringBuffer cs(charset);
        ok = ec.convertToCharset(kCpUtf8, cs, m_data.getData(), m_data.getSize(), conv, log);
    } else {
        if (log.m_verbose)
            log.logInfo("Converting utf-8 text to ANSI.");
        ok = ec.convertToAnsi(kCpUtf8, m_data.getData(), m_data.getSize(), conv, log);
    }
    out.appendBytes(conv.getData(), conv.getSize());
    return ok;
}

void HttpRequestItem::logItem(LogBase &log)
{
    LogContextExitor ctx(log, "requestItem");
    if (m_textParam) {
        log.logDataX("paramName", m_name);
        if (m_data.getSize() > 511) {
            log.logDataUint32("paramValueLen", m_data.getSize());
        } else {
            StringBuffer v;
            v.appendBytes(m_data.getData(), m_data.getSize());
            log.logDataSb("paramValue", v);
        }
    } else {
        log.logDataX("name", m_name);
        if (!m_filePath.isEmpty())
            log.logDataX("filename", m_filePath);
        log.logDataBool("streamFromFilesystem", m_streamFromFile);
        if (!m_streamFromFile)
            log.logDataUint32("dataLen", m_data.getSize());
    }
    if (m_contentType.length())
        log.logDataSb("contentType", m_contentType);
    m_header.logFields(log);
}

// ---- HttpRequestData ----

bool HttpRequestData::addParam(const char *name, const char *value, bool allowDuplicates, bool noEquals)
{
    if (!allowDuplicates && name && *name) {
        for (int i = 0; i < getNumParams(); ++i) {
            HttpRequestItem *it = getParam(i);
            if (it && it->m_name.equalsUtf8(name)) {
                it->m_data.clear();
                if (value)
                    it->m_data.appendStr(value);
                it->m_noEquals = noEquals;
                it->m_textParam = true;
                it->m_streamFromFile = false;
                return true;
            }
        }
    }
    HttpRequestItem *it = HttpRequestItem::createNew();
    if (!it)
        return false;
    it->m_name.setFromUtf8(name ? name : "");
    if (value && *value)
        it->m_data.appendStr(value);
    it->m_noEquals = noEquals;
    it->m_streamFromFile = false;
    it->m_textParam = true;
    if (!m_items.appendObject(it)) {
        delete it;
        return false;
    }
    return true;
}

void HttpRequestData::genForm(StringBuffer &out, const char *charset, bool urlEncode)
{
    out.clear();
    m_encodedItems.clear();
    int codePage = 0;
    if (charset && *charset) {
        StringBuffer cs(charset);
        if (!cs.equalsNoCase("utf-8"))
            codePage = charsetNameToCodePage(cs);
    }
    StringBuffer name, value;
    for (int i = 0; i < getNumParams(); ++i) {
        HttpRequestItem *it = getParam(i);
        if (!it)
            continue;
        const StringBuffer &utf8Name = it->m_name.getUtf8Sb();
        if (utf8Name.length() == 0)
            continue;
        if (i != 0)
            out.appendChar('&');
        toFormCharset(utf8Name.getString(), utf8Name.length(), codePage, name);
        toFormCharset(reinterpret_cast<const char *>(it->m_data.getData()), it->m_data.getSize(), codePage, value);
        if (urlEncode) {
            name.replaceChar(' ', '+');
            StringBuffer enc;
            urlEncodeStd(value.getString(), value.length(), enc);
            value.setSb(enc);
        }
        out.appendSb(name);
        if (!urlEncode || value.length() != 0 || !it->m_noEquals)
            out.appendChar('=');
        out.appendSb(value);
    }
    m_encodedItems.setSb(out);
}

void HttpRequestData::genUrlEncoded(StringBuffer &out, const char *charset) { genForm(out, charset, true); }

void HttpRequestData::genNameValue(StringBuffer &out, const char *charset) { genForm(out, charset, false); }

bool HttpRequestData::buildPartHeader(HttpRequestItem &item, int codePage, bool suppressUpper, bool estimate,
                                      StringBuffer &header, StringBuffer &transferEncoding, StringBuffer &text,
                                      ProgressMonitor *pm, LogBase &log)
{
    header.clear();
    transferEncoding.clear();
    text.clear();
    header.append("--");
    header.appendSb(m_boundary);
    header.append("\r\n");
    if (!estimate && item.m_header.getFieldValue("Content-Transfer-Encoding", transferEncoding)) {
        if (item.m_textParam) {
            log.logInfo("Removing Content-Transfer-Encoding for param.");
            item.m_header.removeField("Content-Transfer-Encoding", true);
        } else if (item.streamsFromFile()) {
            log.logInfo("Removing Content-Transfer-Encoding for HTTP request item streamed directly from a file.");
            item.m_header.removeField("Content-Transfer-Encoding", true);
        }
    }
    const bool utf8Names = estimate || codePage == kCpUtf16Le || codePage == kCpUtf16Be || codePage == kCpUtf32Le ||
                           codePage == kCpUtf32Be || codePage == kCpUsAscii || codePage == kCpUtf8;
    const bool writeDisposition = estimate || !item.m_header.hasField("Content-Disposition");
    if (writeDisposition)
        header.append("Content-Disposition: form-data");
    if (writeDisposition && !item.m_name.isEmpty()) {
        StringBuffer name;
        const StringBuffer &u = item.m_name.getUtf8Sb();
        toFormCharset(u.getString(), u.length(), utf8Names ? 0 : codePage, name);
        if (!estimate)
            log.logDataSb("name", name);
        appendQuotedPartParam(header, "; name=", name);
    }
    if (writeDisposition && !item.m_filePath.isEmpty()) {
        const char *last = lastPathComponent(item.m_filePath.getUtf8());
        StringBuffer fname;
        toFormCharset(last, static_cast<uint32_t>(std::strlen(last)), utf8Names ? 0 : codePage, fname);
        if (!estimate) {
            log.logDataSb("filename", fname);
            if (pm)
                pm->progressInfo("UploadFilename", item.m_filePath.getUtf8());
        }
        appendQuotedPartParam(header, "; filename=", fname);
    }
    if (writeDisposition)
        header.append("\r\n");
    if (item.m_contentType.length()) {
        header.append("Content-Type: ");
        header.appendSb(item.m_contentType);
        header.append("\r\n");
    } else if (!item.m_filePath.isEmpty()) {
        header.append("Content-Type: ");
        header.append(contentTypeForFilePath(item.m_filePath.getUtf8()));
        header.append("\r\n");
    }
    if (!estimate && item.m_header.getNumFields() > 0) {
        item.m_headerWritten = true;
        item.m_header.getMimeHeaderHttp2(header, 0, true, true, true, true, false, false, log);
    }
    if (!estimate && item.m_textParam && !item.getTextInCharset(m_multipartCharset.getString(), text, log))
        return false;
    if (!estimate && item.m_header.hasField("Content-Length")) {
        int64_t n = text.length();
        if (!item.m_textParam) {
            bool ok = false;
            n = item.getEncodedSize(transferEncoding.getString(), log, ok);
            if (!ok)
                return false;
        }
        header.append("Content-Length: ");
        header.appendInt64(n);
        header.append("\r\n");
    }
    header.append("\r\n");
    if (suppressUpper) {
        header.replaceFirst("Content-Length", "Content-length", false);
        header.replaceFirst("Content-Type", "Content-type", false);
    }
    return true;
}

bool HttpRequestData::genMultipartFormData(const char *charset, const char *boundary, _ovOutput *out,
                                           ProgressMonitor *pm, LogBase &log)
{
    LogContextExitor ctx(log, "genMultipartFormData");
    m_length = 0;
    _ovIoParams params(pm);
    if (getNumParams() == 0) {
        m_length = m_body.getSize();
        return !out || out->writeDb(m_body, params, log);
    }
    if (charset)
        m_multipartCharset.setString(charset);
    if (boundary)
        m_boundary.setString(boundary);
    m_multipartCharset.trimWhitespace();
    m_multipartCharset.toLowerCase();
    int codePage = kCpUtf8;
    if (m_multipartCharset.length()) {
        StringBuffer cs;
        cs.appendSb(m_multipartCharset);
        codePage = charsetNameToCodePage(cs);
    }
    bool suppressUpper = false;
    for (int i = 0; i < getNumParams(); ++i) {
        HttpRequestItem *it = getParam(i);
        if (it && it->m_contentType.equals("application/x-ups-binary"))
            suppressUpper = true;
    }
    StringBuffer header, te, text;
    for (int i = 0; i < getNumParams(); ++i) {
        HttpRequestItem *it = getParam(i);
        if (!it)
            continue;
        LogContextExitor itemCtx(log, "httpRequestItem");
        if (!buildPartHeader(*it, codePage, suppressUpper, false, header, te, text, pm, log))
            return false;
        m_length += header.length();
        if (out) {
            if (pm)
                pm->progressInfo("SubPartHeader", header.getString());
            if (!out->writeSb(header, params, log)) {
                log.logError("Failed to send HTTP sub-header to output.");
                return false;
            }
        }
        if (it->m_textParam) {
            if (log.m_verbose)
                log.logInfo("this item is a utf-8 text param");
            m_length += text.length();
            if (out && !out->writeBytes(text.getString(), text.length(), params, log)) {
                log.logError("Failed to send HTTP item text body to output.");
                return false;
            }
        } else if (out) {
            if (log.m_verbose)
                log.logInfo("Sending unmodified binary file contents to the server.");
            int64_t sent = 0;
            if (!sendDataToOutput(*it, te.getString(), *out, log, pm, sent))
                return false;
            if (log.m_verbose)
                log.logDataInt64("numFileBytesSent", sent);
            // The count above is of unencoded bytes; the body holds the encoded ones, which is
            // what the dry run (and so Content-Length) counted.
            bool ok = false;
            const int64_t encoded = it->getEncodedSize(te.getString(), log, ok);
            m_length += ok ? encoded : sent;
        } else {
            bool ok = false;
            const int64_t n = it->getEncodedSize(te.getString(), log, ok);
            if (!ok)
                return false;
            m_length += n;
        }
        m_length += 2;
        if (out && !out->writeBytes("\r\n", 2, params, log))
            return false;
    }
    StringBuffer closing("--");
    closing.appendSb(m_boundary);
    closing.append("--\r\n");
    m_length += closing.length();
    if (log.m_verbose)
        log.logDataInt64("calculatedContentLength", m_length);
    if (out && !out->writeSb(closing, params, log)) {
        log.logError("Failed to send final boundary string to output.");
        return false;
    }
    return true;
}

int64_t HttpRequestData::approxMultipartSize()
{
    if (getNumParams() == 0)
        return m_body.getSize();
    LogNull quiet;
    int64_t total = 0;
    StringBuffer header, te, text;
    for (int i = 0; i < getNumParams(); ++i) {
        HttpRequestItem *it = getParam(i);
        if (!it)
            continue;
        buildPartHeader(*it, kCpUtf8, false, true, header, te, text, nullptr, quiet);
        bool ok = false;
        total += header.length() + it->getDataSize(quiet, ok) + 2;
    }
    return total + 2 + m_boundary.length() + 4;
}

int64_t HttpRequestData::computeApproxRequestDataSize(int kind, LogBase &log)
{
    LogContextExitor ctx(log, "computeApproxRequestDataSize");
    const bool v = log.m_verbose;
    bool ok = false;
    switch (kind) {
    case kBodyMultipartForm:
        if (v)
            log.logInfo("Request is multipart/form..");
        return approxMultipartSize();
    case kBodyOtherMultipart:
        if (v)
            log.logInfo("Request is multipart/*..");
        return approxMultipartSize();
    case kBodyEncodedItems:
        if (v)
            log.logInfo("Request data contains encoded items..");
        return m_encodedItems.length();
    case kBodyFile:
        if (v)
            log.logInfo("Request body streamed from a file...");
        return getFileSize64(m_bodyFile, log, ok);
    case kBodyMemory:
        if (v) {
            log.logInfo("Request body is in a memory buffer..");
            log.logDataUint32("bodySize", m_body.getSize());
        }
        return m_body.getSize();
    default: break;
    }
    if (getNumParams() > 0) {
        if (v)
            log.logInfo("Request is multipart/form...");
        return approxMultipartSize();
    }
    if (m_encodedItems.length()) {
        if (v)
            log.logInfo("Request data contains encoded items...");
        return m_encodedItems.length();
    }
    if (m_body.getSize()) {
        if (v)
            log.logInfo("Request body is in a memory buffer...");
        return m_body.getSize();
    }
    if (!m_bodyFile.isEmpty()) {
        if (v)
            log.logInfo("Request body streamed from a file...");
        return getFileSize64(m_bodyFile, log, ok);
    }
    if (kind != kBodyNone && v) {
        log.logError("Undefined request type.");
        log.logDataInt("requestType", kind);
    }
    return 0;
}

bool HttpRequestData::genRequestBody(int kind, DataBuffer &out, ProgressMonitor *pm, LogBase &log)
{
    LogContextExitor ctx(log, "genRequestBody");
    if (log.m_verbose)
        log.logDataInt("rqdType", kind);
    switch (kind) {
    case kBodyMultipartForm:
    case kBodyOtherMultipart: {
        OutputDataBuffer sink(&out);
        return genMultipartFormData(nullptr, nullptr, &sink, pm, log);
    }
    case kBodyEncodedItems: return out.appendSb(m_encodedItems);
    case kBodyFile: {
        DataBuffer file;
        return file.loadFile(m_bodyFile.getUtf8(), &log) && out.appendBuffer(file);
    }
    case kBodyMemory: return out.appendBuffer(m_body);
    default: return true;
    }
}

void HttpRequestData::logRequestItems(LogBase &log)
{
    LogContextExitor ctx(log, "requestItems");
    for (int i = 0; i < getNumParams(); ++i)
        if (HttpRequestItem *it = getParam(i))
            it->logItem(log);
}

bool sendDataToOutput(HttpRequestItem &item, const char *transferEncoding, _ovOutput &out, LogBase &log,
                      ProgressMonitor *pm, int64_t &count)
{
    LogContextExitor ctx(log, "sendDataToOutput");
    _ovIoParams params(pm);
    if (item.streamsFromFile()) {
        _ovFileDataSource src;
        if (!src.openDataSourceFile(item.m_filePath, log)) {
            log.logError("Failed to open source file");
            log.logDataX("localFilePath", item.m_filePath);
            return false;
        }
        count += src.getFileSize64(log);
        uint64_t copied = 0;
        if (!src.copyToOutput(out, copied, params, 0, log)) {
            log.logError("Failed to copy file data to output.");
            return false;
        }
        return true;
    }
    if (item.m_data.getSize() == 0)
        return true;
    StringBuffer te(transferEncoding ? transferEncoding : "");
    bool ok;
    if (te.equals("base64") || te.equalsNoCase("quoted-printable")) {
        StringBuffer enc;
        DataBuffer::encodeBytes(te.equals("base64") ? "base64_mime" : "quoted-printable", item.m_data.getData(),
                                item.m_data.getSize(), enc);
        ok = out.writeSb(enc, params, log);
    } else {
        ok = out.writeDb(item.m_data, params, log);
    }
    if (!ok) {
        log.logError("Failed to write in-memory data to output.");
        return false;
    }
    count += item.m_data.getSize();
    return true;
}
