// libFuzzer target for writing caller text as header fields: any name and value, in any mode
// and code page, comes out as whole header lines (a CR or LF only as a fold), which the request
// builders rely on to keep caller text from adding fields or ending the header.
// Built by the ORVANE_FUZZ option as fuzz_MimeFieldEmit; run with -max_len=2048.
#include <cstdint>
#include <string>

#include "HeaderSafety.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "http/message/MimeHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 4096)
        return 0;
    static const int kCodePages[] = {0,    65001, 1252,  28591, 932, 936,  50220, 20127,
                                     1200, 20866, 28596, 874,   949, 1251, 50225, 65000};
    const uint8_t mode = data[0];
    const int codePage = kCodePages[data[1] % (sizeof kCodePages / sizeof kCodePages[0])];
    // Name up to the first NUL, value after it.
    const std::string rest(reinterpret_cast<const char *>(data) + 2, size - 2);
    const size_t nul = rest.find('\0');
    const std::string name = rest.substr(0, nul);
    const std::string value = nul == std::string::npos ? std::string() : rest.substr(nul + 1);

    LogNull log;
    if (mode & 8)
        log.m_options.setString("B_ENCODE_FOLD_LONG_HEADERS");
    MimeHeader h;
    h.control().m_plainFields = (mode & 1) != 0;
    h.control().m_mailOption = (mode & 2) != 0;
    h.setFolding((mode & 4) == 0);
    h.addField(name.c_str(), value.c_str(), false, log);
    h.addField("X-Second", value.c_str(), (mode & 16) != 0, log);

    orvane::StringBuffer out;
    h.getMimeHeaderHttp3(out, codePage, value.c_str(), nullptr, nullptr, (mode & 32) != 0, log);
    MimeHttp1Settings settings;
    h.getMimeHeaderHttp1(out, "GET", codePage, settings, value.c_str(), log);
    h.getMimeHeaderHttp2(out, codePage, false, false, false, false, false, false, log);
    checkHeaderLines(std::string(out.getString(), out.length()));

    out.clear();
    h.getMimeHeader(out, nullptr, codePage, false, log);
    if (out.length()) {
        out.append("\r\n");
        checkHeaderLines(std::string(out.getString(), out.length()));
    }
    return 0;
}
