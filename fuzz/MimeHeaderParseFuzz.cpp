// libFuzzer target for header parsing: any raw text (any line ends, 8-bit bytes, encoded words)
// parses without a crash into fields, and every writer then produces only whole header lines.
// Built by the ORVANE_FUZZ option as fuzz_MimeHeaderParse; run with -max_len=4096.
#include <cstdint>
#include <string>

#include "HeaderSafety.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "http/message/MimeHeader.h"
#include "text/_ovCharset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    // The first byte picks the options, the rest is the raw text (NUL-terminated by the copy).
    const uint8_t mode = size ? data[0] : 0;
    const std::string raw(reinterpret_cast<const char *>(data) + (size ? 1 : 0), size ? size - 1 : 0);
    LogNull log;
    log.m_verbose = (mode & 1) != 0;
    MimeHeader h;
    ContentTypeInfo ct;
    _ovCharset cs;
    h.control().m_plainFields = (mode & 2) != 0;
    h.control().m_mailOption = (mode & 4) != 0;
    h.control().m_contentType = &ct;
    h.control().m_charset = &cs;
    loadMimeHeaderText(h, raw.c_str(), (mode & 8) ? "\n\n" : nullptr, (mode & 16) ? 1252 : 0, (mode & 32) ? "big5" : "",
                       log);

    orvane::StringBuffer out;
    h.getMimeHeaderHttp3(out, (mode & 64) ? 1252 : 0, nullptr, nullptr, nullptr, false, log);
    MimeHttp1Settings settings;
    h.getMimeHeaderHttp1(out, "POST", 65001, settings, nullptr, log);
    h.getMimeHeaderHttp2(out, 0, true, true, true, true, false, false, log);
    checkHeaderLines(std::string(out.getString(), out.length()));
    out.clear();
    h.getMimeHeader(out, nullptr, (mode & 128) ? 932 : 0, false, log);
    if (out.length()) {
        out.append("\r\n");
        checkHeaderLines(std::string(out.getString(), out.length()));
    }
    orvane::StringBuffer attr;
    h.getFieldAttribute("Content-Type", "charset", attr);
    return 0;
}
