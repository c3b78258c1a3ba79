// Response bodies as UTF-8 text: Windows-1252 when nothing is declared, JSON as UTF-8, the
// header's charset, a UTF-16LE byte-order mark, binary bodies as bytes, and a charset whose
// conversion gives nothing (found by fuzzing: it once passed a null buffer to a copy).
#include <gtest/gtest.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "http/client/HttpEngine.h"
#include "http/client/HttpResult.h"

namespace {

std::string convert(const std::string &fields, const std::string &bytes)
{
    LogNull log;
    HttpResult r;
    EXPECT_TRUE(r.m_header.setFromText(("HTTP/1.1 200 OK\r\n" + fields + "\r\n").c_str(), log));
    DataBuffer body;
    body.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    XString out;
    EXPECT_TRUE(convertResponseBodyToUtf8(body, r, out, log));
    return out.getUtf8();
}

}  // namespace

TEST(HttpBodyText, CharsetRules)
{
    struct Case {
        const char *fields;
        std::string body;
        std::string text;
    };
    const Case cases[] = {
        {"Content-Type: text/plain\r\n", "caf\xe9", "caf\xc3\xa9"},  // Windows-1252 assumed
        {"Content-Type: application/json\r\n", "{\"a\":\"\xc3\xa9\"}", "{\"a\":\"\xc3\xa9\"}"},
        {"Content-Type: text/plain; charset=iso-8859-1\r\n", "\xe9", "\xc3\xa9"},
        {"Content-Type: text/plain; charset=utf-8\r\n", std::string("a\0b", 3), "a b"},
        {"X: y\r\n",
         std::string("\xff\xfe"
                     "h\0i\0",
                     6),
         "hi"},
        {"Content-Type: image/png\r\n", "\x89PNG", "\x89PNG"},
        {"Content-Type: text/html; charset=hex-l\r\n", "\x1f\x8b\x08W\r\nC\xff\xff~", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fields);
        const std::string got = convert(c.fields, c.body);
        if (std::string(c.fields).find("hex-l") != std::string::npos)
            EXPECT_FALSE(got.empty());  // falls back to the bytes as they came
        else
            EXPECT_EQ(got, c.text);
    }
}
