// Response post-processing over plain buffers: gzip Content-Encoding and the required
// Content-Type comparison.
#include "http/client/HttpPostProcess.h"

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "http/message/HttpGzip.h"
#include "services/ProgressMonitor.h"

using orvane::StringBuffer;

bool isGzipContentEncoding(const char *contentEncoding)
{
    StringBuffer v;
    v.append(contentEncoding ? contentEncoding : "");
    v.trimWhitespace();
    return v.equalsNoCase("gzip");
}

bool ungzipBodyInMemory(DataBuffer &body, const char *contentEncoding, LogBase &log, ProgressMonitor *pm,
                        int64_t maxSize)
{
    LogContextExitor ctx(log, "checkUngzipResponse");
    if (body.getSize() < 11 || !isGzipContentEncoding(contentEncoding))
        return true;
    const unsigned char *p = body.getData();
    if (p[0] != kGzipId1 || p[1] != kGzipId2)
        return true;
    log.logInfo("decompressing GZIP response...");
    if (pm)
        pm->progressInfo("HttpInfo", "UnGzipping response data");
    DataBuffer out;
    if (!unGzipBuffer(body, out, log, pm, maxSize > 0 ? static_cast<uint64_t>(maxSize) : 0)) {
        log.logError("Failed to ungzip response data.");
        return false;
    }
    if (pm)
        pm->progressInfoInt64("UnGzippedLength", out.getSize());
    body.takeBuffer(out);
    return true;
}

bool ungzipDownloadedFile(const char *pathUtf8, int64_t startOffset, const char *contentEncoding, LogBase &log,
                          ProgressMonitor *pm, int64_t maxSize, const char *finalName)
{
    if (!isGzipContentEncoding(contentEncoding))
        return true;
    StringBuffer path;
    path.append(pathUtf8 ? pathUtf8 : "");
    StringBuffer name;
    name.append(finalName ? finalName : path.getString());
    if (name.endsWithNoCase(".gz") || name.endsWithNoCase(".tgz")) {
        log.logInfo("Skipped ungzip because the file downloaded is a .gz/.tgz");
        return true;
    }
    LogContextExitor ctx(log, "ungzipDownloadedFile");
    DataBuffer head;
    if (!head.loadFileChunk(path.getString(), startOffset, 10, log) || head.getSize() < 2)
        return true;
    if (head.getData()[0] != kGzipId1 || head.getData()[1] != kGzipId2)
        return true;
    return inPlaceUnGzipFile(path.getString(), startOffset, log, pm, maxSize > 0 ? static_cast<uint64_t>(maxSize) : 0);
}

namespace {

void mediaType(const char *text, StringBuffer &out)
{
    out.setString(text ? text : "");
    out.chopAtFirstChar(';');
    out.trimWhitespace();
}

}  // namespace

bool contentTypeSatisfies(const char *required, const char *received)
{
    StringBuffer req, got;
    mediaType(required, req);
    if (req.length() == 0)
        return true;
    mediaType(received, got);
    if (req.equalsSbNoCase(got))
        return true;
    if (req.endsWithNoCase("/xml") && got.endsWithNoCase("/xml"))
        return true;
    return req.endsWithNoCase("/json") && got.endsWithNoCase("/json");
}
