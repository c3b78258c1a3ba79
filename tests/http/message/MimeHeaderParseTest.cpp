// Raw header text into fields: terminators, unfolding, the Content-Type rule, code-page
// decisions, and headers written by python3's email package (CR LF, LF-only and 8-bit).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/_ovLogger.h"
#include "http/message/MimeHeader.h"
#include "http/message/_ovEmailAddress.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"
#include "text/_ovCharset.h"

using orvane::StringBuffer;

namespace {

std::string str(const StringBuffer &sb) { return std::string(sb.getString(), sb.length()); }

std::string fields(const MimeHeader &h)
{
    std::string out;
    for (int i = 0; i < h.getNumFields(); ++i) {
        StringBuffer n, v;
        h.getFieldNameByIndex(i, n);
        h.getFieldValueByIndex(i, v);
        out += str(n) + "=" + str(v) + ";";
    }
    return out;
}

struct Parsed {
    std::string fields;
    int codePage;
    std::string log;
};

Parsed parse(const std::string &raw, int knownCodePage = 0, const char *clue = "")
{
    _ovLogger log;
    log.m_verbose = true;
    MimeHeader h;
    h.addField("Stale", "x");
    loadMimeHeaderText(h, raw.c_str(), nullptr, knownCodePage, clue, log);
    return {fields(h), h.getHeaderCodePage(), testsupport::logText(log)};
}

}  // namespace

TEST(MimeHeaderParse, TerminatorsAndLineEnds)
{
    struct Case {
        const char *raw, *fields, *logLine;
    } cases[] = {
        {"A: 1\r\nB: 2\r\n\r\nC: body", "A=1;B=2;", nullptr},
        {"A: 1\nB: 2\n\nC: body", "A=1;B=2;", "Found LFLF to terminate MIME header, but not CRLFCRLF."},
        {"A: 1\nB: 2\n\nC: 3\n\r\nD: 4", "A=1;B=2;", "Found LFCRLF to terminate MIME header, but not CRLFCRLF."},
        {"A: 1\r\nB: 2\r\n\rC: 3", "A=1;B=2;", "Found CRLFCR to terminate MIME header, but not CRLFCRLF."},
        {"A: 1\rB: 2", "A=1;B=2;", "No end-of-header double CRLF found."},
        {"A: 1\rB: 2\r\rC: 3", "A=1;B=2;", "No end-of-header double CRLF found."},
        {"", "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testsupport::toHex(c.raw, std::strlen(c.raw)));
        const Parsed p = parse(c.raw);
        EXPECT_EQ(p.fields, c.fields);
        if (c.logLine) {
            EXPECT_NE(p.log.find(c.logLine), std::string::npos) << p.log;
        }
    }
    MimeHeader h;
    LogNull log;
    h.addField("Stale", "x");
    loadMimeHeaderText(h, nullptr, nullptr, 0, nullptr, log);
    EXPECT_EQ(h.getNumFields(), 0);
    loadMimeHeaderText(h, "A: 1|B: 2||C: 3", "||", 0, nullptr, log);
    EXPECT_EQ(fields(h), "A=1|B: 2;");
}

TEST(MimeHeaderParse, UnfoldingAndFieldRules)
{
    const Parsed p = parse("From someone@example.com Sat Jan  3 01:05:34 1996\r\n"
                           "Subject: first\r\n\tsecond\r\n  third\r\n"
                           "no colon here\r\n"
                           "Content-Type: text/plain\r\n"
                           "Set-Cookie: a=1\r\n"
                           "Set-Cookie: b=2\r\n"
                           "content-type: text/html; charset=utf-8\r\n"
                           "X-Empty:\r\n\r\n");
    EXPECT_EQ(p.fields, "Subject=first\tsecond  third;content-type=text/html; charset=utf-8;Set-Cookie=a=1;"
                        "Set-Cookie=b=2;X-Empty=;");
}

TEST(MimeHeaderParse, ContentTypeFeedsTheAttachedRecord)
{
    MimeHeader h;
    ContentTypeInfo ct;
    _ovCharset cs;
    h.control().m_contentType = &ct;
    h.control().m_charset = &cs;
    LogNull log;
    loadMimeHeaderText(h, "Content-Type: Multipart/Mixed; boundary=\"b 1\"; charset=windows-1251\r\n\r\n", nullptr, 0,
                       nullptr, log);
    EXPECT_EQ(str(ct.getContentType()), "multipart/mixed");
    EXPECT_EQ(str(ct.getBoundary()), "b 1");
    EXPECT_EQ(cs.getCodePage(), 1251);
}

TEST(MimeHeaderParse, CodePageDecisions)
{
    struct Case {
        const char *name;
        std::string raw;
        int known;
        const char *clue;
        int codePage;
        std::string fields;
    } cases[] = {
        {"7-bit", "A: plain\r\n\r\n", 0, "", 0, "A=plain;"},
        {"valid UTF-8", "A: J\xC3\xB6rg\r\n\r\n", 0, "", 65001, "A=J\xC3\xB6rg;"},
        {"encoded words name the charset", "A: =?iso-8859-2?Q?=B1?=\r\n\r\n", 0, "", 28592, "A=\xC4\x85;"},
        {"raw ISO-2022-JP", "A: \x1B$B$3$s\x1B(B\r\n\r\n", 0, "", 65001, "A=\xE3\x81\x93\xE3\x82\x93;"},
        {"Latin-1 accents read as ANSI", "A: caf\xE9 cr\xE8me \xE0 la br\xFBl\xE9\x65\r\n\r\n", 0, "", 1252,
         "A=caf\xC3\xA9 cr\xC3\xA8me \xC3\xA0 la br\xC3\xBBl\xC3\xA9"
         "e;"},
        {"a known code page wins", "A: \xC1\xC2\r\n\r\n", 1251, "", 1251, "A=\xD0\x91\xD0\x92;"},
        {"a charset name in the header", "Content-Type: text/plain; charset=windows-1251\r\nA: \xC1\r\n\r\n", 0, "",
         1251, "Content-Type=text/plain; charset=windows-1251;A=\xD0\x91;"},
        {"a body naming big5", "A: \xA4\x40\r\n\r\n<meta charset=big5>", 0, "", 950, "A=\xE4\xB8\x80;"},
        {"the charset clue", "A: \xE0\xE1\r\n\r\n", 0, "koi8-r", 20866, "A=\xD0\xAE\xD0\x90;"},
        {"improbable ANSI bytes", "A: \xC3\xA4\xC3\r\n\r\n", 0, "", 65001, "A=\xC3\xA4\xC3;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = parse(c.raw, c.known, c.clue);
        EXPECT_EQ(p.codePage, c.codePage);
        EXPECT_EQ(p.fields, c.fields);
    }
}

// Headers that python3's email package writes (CR LF, LF-only, 8-bit UTF-8) read back to the
// values python itself reads from them.
TEST(MimeHeaderParse, ReadsHeadersPythonWrites)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    const std::string script = R"(
import sys
from email.message import EmailMessage
from email.headerregistry import Address
from email import policy, message_from_bytes

def build(i):
    m = EmailMessage()
    m['Subject'] = ['Short subject', 'Caf\u00e9 cr\u00e8me br\u00fbl\u00e9e and a long tail of words that will surely be folded by the writer ' * 2,
                    '\u65e5\u672c\u8a9e\u306e\u4ef6\u540d', 'plain words ' * 12][i % 4]
    m['From'] = Address('J\u00f6rg M\u00fcller', 'joerg', 'example.com')
    m['To'] = [Address('Smith, John', 'john', 'example.org'), Address('', 'bare', 'example.net'),
               Address('\u041f\u0435\u0442\u0440', 'petr', 'example.ru')]
    m['X-Custom'] = 'value %d with\ttab' % i
    m['Message-ID'] = '<%d.abc@example.com>' % i
    m.set_content('body text\n')
    m.set_param('name', 'report %d.txt' % i)
    return m

pols = [policy.SMTP, policy.default, policy.SMTPUTF8, policy.default.clone(utf8=True)]
for i in range(8):
    pol = pols[i % 4]
    raw = build(i).as_bytes(policy=pol)
    back = message_from_bytes(raw, policy=policy.default)
    print('RAW ' + raw.hex())
    for name, value in back.items():
        if name in ('From', 'To'):
            for a in value.addresses:
                print('A ' + name.encode().hex() + ' ' + a.display_name.encode('utf-8', 'surrogateescape').hex() + ' ' + a.addr_spec.encode('utf-8', 'surrogateescape').hex())
        else:
            print('F ' + name.encode().hex() + ' ' + str(value).encode('utf-8', 'surrogateescape').hex())
    print('END')
)";
    bool ok = false;
    const auto lines = pypeer::runLines(script, "", &ok);
    ASSERT_TRUE(ok);
    int messages = 0;
    MimeHeader h;
    std::string raw;
    std::map<std::string, int> seen;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> addresses;
    LogNull log;
    for (const std::string &line : lines) {
        if (line.rfind("RAW ", 0) == 0) {
            raw = pypeer::fromHex(line.substr(4));
            loadMimeHeaderText(h, raw.c_str(), nullptr, 0, nullptr, log);
            seen.clear();
            addresses.clear();
            ++messages;
            continue;
        }
        SCOPED_TRACE("message " + std::to_string(messages) + ":\n" + raw.substr(0, raw.find("\n\n")));
        if (line == "END") {
            for (const auto &[name, want] : addresses) {
                SCOPED_TRACE(name);
                StringBuffer value;
                ASSERT_TRUE(h.getFieldValue(name.c_str(), value));
                ExtPtrArray list;
                list.m_ownsObjects = true;
                ASSERT_TRUE(parseEmailAddressList(value.getString(), list, 0, log));
                ASSERT_EQ(list.getSize(), (int)want.size()) << str(value);
                for (int i = 0; i < list.getSize(); ++i) {
                    auto *a = static_cast<_ovEmailAddress *>(list.elementAt(i));
                    EXPECT_EQ(str(a->getName()), want[(size_t)i].first);
                    EXPECT_EQ(str(a->getAddress()), want[(size_t)i].second);
                }
            }
            continue;
        }
        const size_t s1 = line.find(' ', 2);
        const std::string name = pypeer::fromHex(line.substr(2, s1 - 2));
        if (line[0] == 'A') {
            const size_t s2 = line.find(' ', s1 + 1);
            addresses[name].emplace_back(pypeer::fromHex(line.substr(s1 + 1, s2 - s1 - 1)),
                                         pypeer::fromHex(line.substr(s2 + 1)));
            continue;
        }
        // Our values are trimmed when set; python keeps a blank that ends a folded value.
        std::string want = pypeer::fromHex(line.substr(s1 + 1));
        while (!want.empty() && (want.back() == ' ' || want.back() == '\t'))
            want.pop_back();
        // The n-th field of that name.
        int index = seen[name]++;
        std::string got = "<missing>";
        for (int i = 0; i < h.getNumFields(); ++i) {
            if (!h.getFieldByIndex(i)->nameEquals(name.c_str()) || index-- != 0)
                continue;
            got = str(h.getFieldByIndex(i)->getValue());
            break;
        }
        EXPECT_EQ(got, want) << name;
    }
    EXPECT_EQ(messages, 8);
}
