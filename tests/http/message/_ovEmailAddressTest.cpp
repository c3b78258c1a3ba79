// Address lists: the forgiving parser on a table of odd inputs, single-address rewrites, and
// the folded writer, whose output python3's email package reads back to the same entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "http/message/MimeField.h"
#include "http/message/_ovEmailAddress.h"
#include "support/PythonPeer.h"

using orvane::StringBuffer;

namespace {

std::string str(const StringBuffer &sb) { return std::string(sb.getString(), sb.length()); }

// "name<address>" per entry, joined by '|'.
std::string parsed(const char *text, int depth = 0)
{
    ExtPtrArray list;
    list.m_ownsObjects = true;
    LogNull log;
    EXPECT_TRUE(parseEmailAddressList(text, list, depth, log));
    std::string out;
    for (int i = 0; i < list.getSize(); ++i) {
        auto *a = static_cast<_ovEmailAddress *>(list.elementAt(i));
        out += (i ? "|" : "") + str(a->getName()) + "<" + str(a->getAddress()) + ">";
    }
    return out;
}

struct Entry {
    std::string name, address;
};

std::string emitted(const std::vector<Entry> &entries, int codePage = 0, bool q = true)
{
    ExtPtrArray list;
    list.m_ownsObjects = true;
    for (const Entry &e : entries) {
        _ovEmailAddress *a = _ovEmailAddress::createNew();
        a->setName(e.name.c_str());
        a->setAddress(e.address.c_str());
        list.appendObject(a);
    }
    StringBuffer out;
    LogNull log;
    emitAsMimeField(list, codePage, true, true, q, out, log);
    return str(out);
}

}  // namespace

TEST(AddressList, ParsesForgivingly)
{
    struct Case {
        const char *text, *entries;
    } cases[] = {
        {"\"Smith, John\" <john@example.com>", "Smith, John<john@example.com>"},
        {"a@b.c, d@e.f", "<a@b.c>|<d@e.f>"},
        {"a@b.c; d@e.f", "<a@b.c>|<d@e.f>"},
        {"John  Q   Public <jqp@x.org>", "John Q Public<jqp@x.org>"},
        {"Word \"Quoted\" <w@x>", "Word Quoted<w@x>"},
        {"\"Quoted\" Word <w@x>", "QuotedWord<w@x>"},
        {"Just A Name", "<Just A Name>"},
        {"Name Only, other@x.y", "<Name Only>|<other@x.y>"},
        {"=?utf-8?Q?J=C3=B6rg?= Smith <j@x.de>", "J\xC3\xB6rg Smith<j@x.de>"},
        {"=?utf-8?B?SsO2cmc=?= <j@x.de>, =?utf-8?Q?a?= =?utf-8?Q?b?= <ab@x>", "J\xC3\xB6rg<j@x.de>|ab<ab@x>"},
        {"=?utf-8?B?SsO2cmcgPGpAeC5kZT4=?=", "J\xC3\xB6rg<j@x.de>"},
        {"<plain@x.org>", "<plain@x.org>"},
        {"Bob <Bob Smith>", "Bob<Bob Smith>"},
        {"\"/PN=Jo/O=Org/C=DE\"@x400.example, b@c", "<\"/PN=Jo/O=Org/C=DE\"@x400.example>|<b@c>"},
        {"CN=Jo Smith", "<CN=Jo>|<Smith>"},
        {"=?bad x@y.z", "<x@y.z>"},
        {"\"\", a@b", "<a@b>"},
        {"\"/P?utf-8?Q?J=C3=B6rg", "</P?utf-8?Q?J=C3=B6rg>"},
        {"", ""},
        {" , ;; <> ", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parsed(c.text), c.entries);
    }
    ExtPtrArray list;
    LogNull log;
    EXPECT_FALSE(parseEmailAddressList(nullptr, list, 0, log));
    EXPECT_FALSE(parseEmailAddressList("a@b", list, 33, log));
    EXPECT_EQ(list.getSize(), 0);
}

TEST(AddressList, SingleAddressRewrites)
{
    struct Case {
        const char *text, *name, *address;
    } cases[] = {
        {"\"ops@corp <team>\" <ops@example.com>", "ops@corp <team>", "ops@example.com"},
        {"a@b <c@d.e>", "a@b", "c@d.e"},
        {"\"john.smith\"@example.com", "", "\"john.smith\"@example.com"},
        {"Smith, John <john@example.com>", "Smith, John", "john@example.com"},
        {"Last, \\\"Nick\\\" First <f@x.y>", "Last, \"Nick\" First", "f@x.y"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        _ovEmailAddress a;
        LogNull log;
        ASSERT_TRUE(loadSingleEmailAddr(a, c.text, 0, log));
        EXPECT_EQ(str(a.getName()), c.name);
        EXPECT_EQ(str(a.getAddress()), c.address);
    }
    _ovEmailAddress a;
    LogNull log;
    EXPECT_FALSE(loadSingleEmailAddr(a, "  ", 0, log));
}

TEST(AddressList, WriterQuotesEncodesAndFolds)
{
    EXPECT_EQ(emitted({{"J. Smith", "j@x.y"}}), "\"J. Smith\" <j@x.y>");
    EXPECT_EQ(emitted({{"Plain", "p@x.y"}, {"", "bare@x.y"}, {"Name, Only", ""}}),
              "Plain <p@x.y>, bare@x.y, Name, Only");
    EXPECT_EQ(emitted({{"J\xC3\xB6rg", "j@x.de"}}), "=?utf-8?Q?J=C3=B6rg?= <j@x.de>");
    EXPECT_EQ(emitted({{"J\xC3\xB6rg", "j@x.de"}}, 65001, false), "=?utf-8?B?SsO2cmc=?= <j@x.de>");
    EXPECT_EQ(emitted({{"J\xC3\xB6rg", "j@x.de"}}, 1252), "=?windows-1252?Q?J=F6rg?= <j@x.de>");
    EXPECT_EQ(emitted({{"Say \"hi\" \\ there", "s@x.y"}}), "\"Say \\\"hi\\\" \\\\ there\" <s@x.y>");

    std::vector<Entry> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back({"", "user" + std::to_string(i) + "@example.com"});
    const std::string folded = emitted(ten);
    size_t lines = 1;
    for (size_t p = folded.find("\r\n"); p != std::string::npos; p = folded.find("\r\n", p + 2)) {
        ++lines;
        EXPECT_EQ(folded[p + 2], ' ');
        EXPECT_EQ(folded[p - 1], ',');
    }
    EXPECT_GE(lines, 3u);
    size_t start = 0;
    for (size_t p = folded.find("\r\n"); p != std::string::npos; start = p + 2, p = folded.find("\r\n", p + 2))
        EXPECT_LT(p - start, 70u);
}

TEST(AddressList, MailOptionRewritesAddressFields)
{
    MimeField f;
    MimeControl ctrl;
    ctrl.m_mailOption = true;
    LogNull log;
    f.mfSetContents("To", "  J\xC3\xB6rg <j@x.de>,plain@x.y ", ctrl, log);
    StringBuffer out;
    f.emitMfEncoded(out, 65001, ctrl, log);
    EXPECT_EQ(str(out), "To: =?utf-8?B?SsO2cmc=?= <j@x.de>, plain@x.y");
    f.mfSetContents("To", "undisclosed-recipients:;", ctrl, log);
    f.emitMfEncoded(out, 65001, ctrl, log);
    EXPECT_EQ(str(out), "To: undisclosed-recipients:;");
}

// python3 reads the lists we write back to the same names and addresses.
TEST(AddressList, PythonReadsWhatWeWrite)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    const std::vector<std::vector<Entry>> lists = {
        {{"J. Smith", "j@example.com"}},
        {{"Smith, John", "john@example.org"}, {"", "bare@example.net"}},
        {{"J\xC3\xB6rg M\xC3\xBCller", "joerg@example.de"}, {"\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80", "petr@example.ru"}},
        {{"Say \"hi\" \\ there", "s@example.com"}, {"(paren) <angle> [sq]", "p@example.com"}},
        {{"Ten", "a0@example.com"},
         {"Ten", "a1@example.com"},
         {"Ten", "a2@example.com"},
         {"Ten", "a3@example.com"},
         {"Ten", "a4@example.com"},
         {"Ten", "a5@example.com"},
         {"Ten", "a6@example.com"},
         {"Ten", "a7@example.com"},
         {"Ten", "a8@example.com"},
         {"Ten", "a9@example.com"}},
    };
    std::string table;
    std::vector<std::string> expected;
    for (const auto &l : lists) {
        for (bool q : {true, false}) {
            table += pypeer::toHex("To: " + emitted(l, 65001, q)) + "\n";
            std::string want;
            for (const Entry &e : l)
                want += (want.empty() ? "" : "|") + e.name + "<" + e.address + ">";
            expected.push_back(want);
        }
    }
    bool ok = false;
    const auto lines = pypeer::runLines(R"(
import sys
from email import message_from_bytes, policy
for line in sys.stdin:
    msg = message_from_bytes(bytes.fromhex(line.strip()) + b"\r\n\r\n", policy=policy.default)
    out = '|'.join(a.display_name + '<' + a.addr_spec + '>' for a in msg['To'].addresses)
    print(out.encode('utf-8').hex())
)",
                                        table, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("list " + std::to_string(i / 2) + (i % 2 ? " B" : " Q"));
        EXPECT_EQ(pypeer::fromHex(lines[i]), expected[i]);
    }
}
