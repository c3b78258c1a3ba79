// Block padding of DataBuffer (every scheme, its removal, the TLS check) and the XML and
// UTF-16 conversions.
#include <gtest/gtest.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "support/TestSupport.h"

namespace {
std::string hexOf(const DataBuffer &db) { return testsupport::toHex(db.getData(), db.getSize()); }
void load(DataBuffer &db, const std::string &bytes)
{
    db.clear();
    db.append(bytes.data(), (uint32_t)bytes.size());
}
}  // namespace

TEST(DataBufferPad, PadSchemesAndRemoval)
{
    struct Case {
        int scheme;
        uint32_t block, size, count;
        int fill;  // expected value of every pad byte but the last, -1 when random
        int last;  // expected last pad byte, -1 when random
    } cases[] = {
        {0, 16, 16, 16, 0x10, 0x10}, {0, 16, 15, 1, 0x01, 0x01}, {0, 10, 3, 13, 13, 13}, {0, 8, 13, 3, 3, 3},
        {1, 8, 13, 3, -1, 3},        {2, 16, 5, 11, -1, -1},     {2, 16, 16, 0, 0, 0},   {3, 16, 16, 0, 0, 0},
        {3, 8, 9, 7, 0, 0},          {4, 16, 1, 15, ' ', ' '},   {5, 16, 3, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("scheme " + std::to_string(c.scheme) + " block " + std::to_string(c.block) + " size " +
                     std::to_string(c.size));
        DataBuffer db;
        db.appendByteN('a', c.size);
        ASSERT_EQ(db.padForEncryption(c.scheme, c.block), c.count);
        ASSERT_EQ(db.getSize(), c.size + c.count);
        for (uint32_t i = 0; i + 1 < c.count && c.fill >= 0; i++)
            EXPECT_EQ(db.getData()[c.size + i], c.fill);
        if (c.count && c.last >= 0) {
            EXPECT_EQ(db.lastByte(), c.last);
        }
        if (c.scheme <= 1) {
            ASSERT_TRUE(db.unpad(c.scheme, c.block));
            EXPECT_EQ(db.getSize(), c.size) << "own padding removed";
        }
    }
    // Random pad bytes are not constant.
    DataBuffer a, b;
    a.padForEncryption(2, 16);
    a.appendByte(1);
    a.padForEncryption(2, 16);
    b.appendByte(1);
    b.padForEncryption(2, 16);
    EXPECT_NE(hexOf(a).substr(32), hexOf(b));

    struct Unpad {
        const char *hex;
        int scheme;
        uint32_t block;
        uint32_t left;
    } unpads[] = {
        {"41410202", 0, 16, 2},
        {"41410102", 0, 16, 4},
        {"414100", 0, 16, 3},
        {"4111", 0, 16, 2},
        {"0303", 0, 16, 2},
        {"41030302", 1, 16, 2},
        {"41414141", 2, 16, 4},
        {"", 0, 16, 0},
        {"4110101010101010101010101010101010", 0, 16, 1},
        {"0202020202020202020202020202020210", 0, 16, 17},
        {"0303020303", 0, 16, 5},
    };
    for (const Unpad &u : unpads) {
        SCOPED_TRACE(std::string(u.hex) + " scheme " + std::to_string(u.scheme));
        DataBuffer db;
        db.appendEncoded(u.hex, "hex");
        EXPECT_TRUE(db.unpad(u.scheme, u.block));
        EXPECT_EQ(db.getSize(), u.left);
    }
}

TEST(DataBufferPad, TlsPaddingCheckMessages)
{
    struct Case {
        const char *hex;
        const char *error;  // null when the check passes
    } cases[] = {
        {"00", nullptr},         {"030303", "data buffer not large enough for indicated padding."},
        {"0502020202", nullptr}, {"050202", "incorrect padding byte value."},
        {"", "size is 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hex);
        DataBuffer db;
        db.appendEncoded(c.hex, "hex");
        _ovLogger log;
        EXPECT_EQ(db.checkPadding(log), c.error == nullptr);
        if (c.error) {
            EXPECT_NE(testsupport::logText(log).find(c.error), std::string::npos);
        }
    }
}

TEST(DataBufferXml, ConvertsByMarkZerosOrDeclarationAndKeepsDataWhenNothingComesOut)
{
    struct Case {
        std::string in, out;
        bool ok;
    } cases[] = {
        {"<?xml version='1.0' encoding='windows-1252'?><a>\xE9</a>",
         "<?xml version='1.0' encoding='windows-1252'?><a>\xC3\xA9</a>", true},
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", true},
        {"\xEF\xBB\xBF<a/>", "<a/>", true},
        {"\xEF\xBB\xBF", "", true},
        {std::string("\xFF\xFE<\0a\0/\0>\0", 10), "<a/>", true},
        {std::string("<\0a\0/\0>\0", 8), "<a/>", true},
        {std::string("\0<\0a\0/\0>", 8), "<a/>", true},
        {"<a>plain</a>", "<a>plain</a>", true},
        // Only a mark: the conversion yields nothing, so the data stays and the call fails.
        {"\xFF\xFE", "\xFF\xFE", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testsupport::toHex(c.in.data(), c.in.size()));
        DataBuffer db;
        load(db, c.in);
        _ovLogger log;
        EXPECT_EQ(db.convertXmlToUtf8(log), c.ok);
        EXPECT_EQ(std::string((const char *)db.getData(), db.getSize()), c.out);
    }
}

TEST(DataBufferXml, EncodingAttributeAndUtf16Views)
{
    struct Case {
        const char *text, *value;
    } cases[] = {
        {"<?xml version='1.0' ENCODING = \"iso-8859-1\"?>", "iso-8859-1"},
        {"encoding='utf-8'", "utf-8"},
        {"encoding=\"'x'", "x"},
        {"encoding=''", nullptr},
        {"encoding 'abc'", nullptr},
        {"encoding=\"open", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        orvane::StringBuffer out;
        out.append("old");
        EXPECT_EQ(DataBuffer::getXmlEncoding(c.text, out), c.value != nullptr);
        EXPECT_EQ(std::string(out.getString()), c.value ? c.value : "");
    }
    DataBuffer utf16;
    load(utf16, std::string("h\0\xE9\0\x3A\xD8\x00\xDD", 8));  // h, e-acute, one surrogate pair
    orvane::StringBuffer sb;
    sb.append("old");
    utf16.cvUnicodeToUtf8(sb);
    EXPECT_EQ(std::string(sb.getString()), "h\xC3\xA9\xF0\x9E\xA4\x80");
    DataBuffer latin;
    load(latin, "caf\xE9");
    XString x;
    x.appendUtf8("old");
    latin.toXString("iso-8859-1", x);
    EXPECT_EQ(x.getUtf8(), std::string("caf\xC3\xA9"));
}
