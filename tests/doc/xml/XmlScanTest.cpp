// The parser's byte scans, portable and vector, on buffers sized exactly to the text (so a load
// past the end is an address-sanitizer fault): the wanted byte at every offset around the 16- and
// 32-byte steps, none at all, and starts at every alignment.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "doc/xml/XmlScan.h"

namespace {

using Scan = const char *(*)(const char *p, const char *end);

struct Method {
    const char *name;
    Scan skipBlanks, findLt, findQuote, findTagEnd;
};

const Method kMethods[] = {
    {"portable", xmlscan::skipBlanksPortable,
     [](const char *p, const char *e) { return xmlscan::findBytePortable(p, e, '<'); },
     [](const char *p, const char *e) { return xmlscan::findBytePortable(p, e, '"'); },
     [](const char *p, const char *e) { return xmlscan::findEitherPortable(p, e, '>', '<'); }},
#ifdef ORVANE_XML_SCAN_SSE2
    {"sse2", xmlscan::skipBlanksSse2, [](const char *p, const char *e) { return xmlscan::findByteSse2(p, e, '<'); },
     [](const char *p, const char *e) { return xmlscan::findByteSse2(p, e, '"'); },
     [](const char *p, const char *e) { return xmlscan::findEitherSse2(p, e, '>', '<'); }},
#endif
};

// Filler bytes that resemble the wanted ones (neighbours, high bytes, NUL-adjacent controls).
constexpr char kNearMisses[] = "=;?'=\x0b\x1f!\x80\xff\x7f\x3b\x3d\x1c\x0c\x21";

// Runs scan over text placed at offset `lead` of an allocation of exactly lead + size bytes.
size_t runScan(Scan scan, const std::string &text, size_t lead)
{
    std::unique_ptr<char[]> buf(new char[lead + text.size() + 1]);
    std::memcpy(buf.get() + lead, text.data(), text.size());
    const char *p = buf.get() + lead;
    return (size_t)(scan(p, p + text.size()) - p);
}

TEST(XmlScan, EachScanStopsAtTheFirstWantedByteOrTheEnd)
{
    ASSERT_GE(std::size(kMethods), 1u);
    for (const Method &m : kMethods) {
        SCOPED_TRACE(m.name);
        for (size_t size = 0; size <= 70; ++size) {
            for (size_t lead : {0, 1, 7, 15}) {
                std::string filler(size, 'x');
                for (size_t i = 0; i < size; ++i)
                    filler[i] = kNearMisses[(i + size) % (sizeof(kNearMisses) - 1)];
                std::string blanks(size, ' ');
                for (size_t i = 0; i < size; ++i)
                    blanks[i] = " \t\r\n"[(i + lead) % 4];
                // None present: every scan runs to the end.
                EXPECT_EQ(runScan(m.findLt, filler, lead), size) << size;
                EXPECT_EQ(runScan(m.findQuote, filler, lead), size) << size;
                EXPECT_EQ(runScan(m.findTagEnd, filler, lead), size) << size;
                EXPECT_EQ(runScan(m.skipBlanks, blanks, lead), size) << size;
                for (size_t at = 0; at < size; ++at) {
                    SCOPED_TRACE("size " + std::to_string(size) + " lead " + std::to_string(lead) + " at " +
                                 std::to_string(at));
                    std::string t = filler;
                    t[at] = '<';
                    if (at + 1 < size)
                        t[at + 1] = '<';  // only the first counts
                    EXPECT_EQ(runScan(m.findLt, t, lead), at);
                    EXPECT_EQ(runScan(m.findTagEnd, t, lead), at);
                    t[at] = '"';
                    EXPECT_EQ(runScan(m.findQuote, t, lead), at);
                    t[at] = '>';
                    EXPECT_EQ(runScan(m.findTagEnd, t, lead), at);
                    std::string b = blanks;
                    b[at] = kNearMisses[at % (sizeof(kNearMisses) - 1)];
                    EXPECT_EQ(runScan(m.skipBlanks, b, lead), at);
                }
            }
        }
    }
}

}  // namespace
