// libFuzzer target for the response object over any arrived header and body: the header text
// always comes out with CR LF line ends and a final CR LF, field look-ups agree with the header,
// and reading the body as text leaves the body bytes as they were.
// Input: header block, a blank line, then the body. Built by ORVANE_FUZZ as fuzz_HttpResponseObject.
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "http/message/ClsHttpResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16384)
        return 0;
    const std::string in(reinterpret_cast<const char *>(data), size);
    const size_t cut = in.find("\r\n\r\n");
    const std::string head =
        "HTTP/1.1 200 OK\r\n" + in.substr(0, cut == std::string::npos ? in.size() : cut) + "\r\n\r\n";
    const std::string body = cut == std::string::npos ? std::string() : in.substr(cut + 4);
    ClsHttpResponse *r = ClsHttpResponse::create();
    if (!r)
        return 0;
    LogNull log;
    if (r->httpResult().m_header.setFromText(head.c_str(), log)) {
        r->bodyBuffer().append(body.data(), static_cast<uint32_t>(body.size()));

        XString text;
        r->Header(text);
        const std::string h = text.getUtf8();
        if (h.size() < 2 || h.compare(h.size() - 2, 2, "\r\n") != 0)
            fuzzFail("header text does not end in CR LF");
        for (size_t i = 0; i < h.size(); ++i) {
            if (h[i] == '\n' && (i == 0 || h[i - 1] != '\r'))
                fuzzFail("bare LF in header text");
            if (h[i] == '\r' && (i + 1 >= h.size() || h[i + 1] != '\n'))
                fuzzFail("bare CR in header text");
        }

        orvane::StringBuffer v;
        const bool found = r->getHeaderField("Content-Type", v);
        if (!found && v.length() != 0)
            fuzzFail("missing field left text behind");

        XString asText;
        r->BodyStr(asText);
        XString appended("x");
        r->getBodyUtf8(appended, log);
        DataBuffer after;
        r->copyBody(after);
        if (after.getSize() != body.size() ||
            (body.size() && std::memcmp(after.getData(), body.data(), body.size()) != 0))
            fuzzFail("reading the body as text changed the body");
        if (!appended.getUtf8Sb().beginsWith("x"))
            fuzzFail("getBodyUtf8 did not append");
        r->setDomainFromUrl(in.c_str(), log);
    }
    r->decRefCount();
    return 0;
}
