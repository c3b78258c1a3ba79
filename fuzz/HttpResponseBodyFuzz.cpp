// libFuzzer target for what the engine does to a response once it has arrived: the 401 answer
// over any WWW-Authenticate values, gzip undone by Content-Encoding, and the body turned to
// text by its charset rules. Input: header block, a blank line, then the body.
// Built by the ORVANE_FUZZ option as fuzz_HttpResponseBody; run with -max_len=8192.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "http/client/HttpAuthRound.h"
#include "http/client/HttpEngine.h"
#include "http/client/HttpPostProcess.h"
#include "http/client/HttpResult.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16384)
        return 0;
    const std::string in(reinterpret_cast<const char *>(data), size);
    const size_t cut = in.find("\r\n\r\n");
    const std::string head =
        "HTTP/1.1 401 X\r\n" + in.substr(0, cut == std::string::npos ? in.size() : cut) + "\r\n\r\n";
    const std::string bodyBytes = cut == std::string::npos ? std::string() : in.substr(cut + 4);
    LogNull log;
    HttpResult r;
    if (!r.m_header.setFromText(head.c_str(), log))
        return 0;

    std::vector<std::string> challenges;
    const int n = r.m_header.getNumFields();
    for (int i = 0; i < n; ++i) {
        orvane::StringBuffer name, value;
        if (r.m_header.getFieldNameByIndex(i, name) && r.m_header.getFieldValueByIndex(i, value))
            challenges.emplace_back(value.getString());
    }
    AuthCredentials cred;
    cred.login = "user";
    cred.password = "pw";
    bool complete = false;
    orvane::StringBuffer value;
    for (bool secondLeg : {false, true}) {
        if (computeAuthorizationValue(401, challenges, "/p?q", "GET", cred, secondLeg, nullptr, complete, value,
                                      nullptr, log) &&
            value.length() == 0)
            fuzzFail("an answered challenge gave an empty value");
        if (value.containsChar('\r') || value.containsChar('\n'))
            fuzzFail("Authorization value holds a line break");
    }

    DataBuffer body;
    body.append(bodyBytes.data(), static_cast<uint32_t>(bodyBytes.size()));
    orvane::StringBuffer enc;
    r.m_header.getHeaderField("Content-Encoding", enc);
    if (!ungzipBodyInMemory(body, enc.getString(), log, nullptr) &&
        std::string(reinterpret_cast<const char *>(body.getData()), body.getSize()) != bodyBytes)
        fuzzFail("failed decompression changed the body");
    XString text;
    convertResponseBodyToUtf8(body, r, text, log);
    return 0;
}
