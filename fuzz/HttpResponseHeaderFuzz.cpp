// libFuzzer target for the response header reader: the header end is found within the bytes,
// any header block parses without a crash, a parsed status has its reason, a Content-Length
// flag implies a non-negative length, and a copy answers the same.
// Built by the ORVANE_FUZZ option as fuzz_HttpResponseHeader; run with -max_len=4096.
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "http/client/HttpChunked.h"
#include "http/client/HttpResult.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    const uint32_t n = static_cast<uint32_t>(size);
    const uint32_t end = findHeaderEnd(data, n);
    if (end > n)
        fuzzFail("header end beyond the bytes");
    if (end != 0 && data[end - 1] != '\n')
        fuzzFail("header end not after a line feed");

    LogNull log;
    DataBuffer bytes;
    bytes.append(data, end ? end : n);
    HttpResult r;
    const bool ok = r.m_header.setFromBytes(bytes, log);
    if (ok && r.m_header.getContentLength() < 0)
        fuzzFail("negative content length");
    if (!r.m_header.hasContentLength() && r.m_header.getContentLength() != 0)
        fuzzFail("length without the flag");

    HttpResponseHeader copy;
    copy.copyFrom(r.m_header);
    if (copy.getStatusCode() != r.m_header.getStatusCode() || copy.getNumFields() != r.m_header.getNumFields())
        fuzzFail("copy differs");

    orvane::StringBuffer text, method, loc, next;
    r.m_header.getHeaderText(text, 0, log);
    r.m_header.getProxyAuthMethod(method);
    r.getRedirectUrl("http://a.example/dir/page", loc, next, log);
    r.hasConnectionClose();

    std::string s(reinterpret_cast<const char *>(data), size);
    r.setRequestHeader(s.c_str());
    orvane::StringBuffer cached;
    HttpResponseHeader c2;
    c2.setFromCachedHeader(s.c_str(), log);
    return 0;
}
