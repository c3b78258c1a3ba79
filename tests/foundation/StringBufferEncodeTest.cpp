// Hex text to bytes and JSON string escaping in both directions: the documented cases, a
// secure buffer rewritten in place, and escape/unescape round trips on random text.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace {

std::string str(const DataBuffer &db) { return std::string((const char *)db.getData(), db.getSize()); }

TEST(StringBufferEncode, HexDecode)
{
    struct {
        const char *text;
        std::string bytes;
    } cases[] = {
        {"0x0a1B", "\x0A\x1B"},
        {"ABC", "\x0A\xBC"},
        {"A", "\x0A"},
        {"", ""},
        {"0x", ""},
        {"0X1", std::string("\x00\x11", 2)},  // only a lower-case "0x" is skipped; 'X' reads as 0x21
        {"zz", "s"},  // no validation: 'z' reads as 0x43, 0x43 * 16 + 0x43 = 0x473
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        DataBuffer db;
        db.append("p", 1);
        orvane::StringBuffer sb(c.text);
        ASSERT_TRUE(sb.hexDecodeInto(db));
        EXPECT_EQ(str(db), "p" + c.bytes);
    }
    // Longer than one 500-byte block.
    std::string hex, bytes;
    for (int i = 0; i < 1234; ++i) {
        char h[3];
        std::snprintf(h, sizeof h, "%02x", (i * 7) & 0xFF);
        hex += h;
        bytes.push_back((char)((i * 7) & 0xFF));
    }
    DataBuffer db;
    ASSERT_TRUE(orvane::StringBuffer::hexDecodeToDb(hex.c_str(), (uint32_t)hex.size(), db));
    EXPECT_EQ(str(db), bytes);
}

TEST(StringBufferEncode, JsonEscapeAndUnescape)
{
    struct {
        std::string text, escaped;
    } esc[] = {
        {std::string("\x01\"/", 3), "\\u0001\\\"/"},
        {"a\b\t\n\f\r\\", "a\\b\\t\\n\\f\\r\\\\"},
        {"\x1F\x7F\x80", "\\u001F\x7F\x80"},
        // A lead byte takes only true continuation bytes along; anything else is escaped as usual.
        {std::string("\xC3\x01z", 3), "\xC3\\u0001z"},
        {"\xE2\x82\xAC\xC3\xA9", "\xE2\x82\xAC\xC3\xA9"},
        {"\xFF\",\"a\":true", "\xFF\\\",\\\"a\\\":true"},
        {"\xE2\x82\\n", "\xE2\x82\\\\n"},
        {"\xF0\x9F\n", "\xF0\x9F\\n"},
        {"plain", "plain"},
    };
    for (const auto &c : esc) {
        SCOPED_TRACE(c.escaped);
        orvane::StringBuffer sb;
        sb.setSecure(true);
        sb.appendN(c.text.data(), (uint32_t)c.text.size());
        ASSERT_TRUE(sb.jsonEscape());
        EXPECT_EQ(std::string(sb.getString(), sb.length()), c.escaped);
    }

    struct {
        std::string text, bytes;
    } un[] = {
        {"\\u00e9", "\xC3\xA9"},
        {"\\x", ""},
        {"ab\\", "ab"},
        {"\\u12", "12"},
        {"\\\"\\/\\\\\\b\\f\\n\\r\\t", "\"/\\\b\f\n\r\t"},
        {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
        {"\\ud83dx", "\xED\xA0\xBDx"},
        {"\\ude00\\ud83d", "\xED\xB8\x80\xED\xA0\xBD"},
        {"a\\u0000b", std::string("a\0b", 3)},
    };
    for (const auto &c : un) {
        SCOPED_TRACE(c.text);
        orvane::StringBuffer out("<");
        ASSERT_TRUE(orvane::StringBuffer::appendJsonUnescaped(c.text.data(), (uint32_t)c.text.size(), out));
        EXPECT_EQ(std::string(out.getString(), out.length()), "<" + c.bytes);
    }

    // Escaping then unescaping gives the text back (ASCII text, so no lead bytes swallow escapes).
    std::mt19937 rng(0x15011u);
    for (int i = 0; i < 300; ++i) {
        std::string text;
        const size_t n = rng() % 200;
        for (size_t k = 0; k < n; ++k)
            text.push_back((char)(1 + rng() % 0x7F));
        SCOPED_TRACE("seed 0x15011 case " + std::to_string(i));
        orvane::StringBuffer sb;
        sb.appendN(text.data(), (uint32_t)text.size());
        ASSERT_TRUE(sb.jsonEscape());
        orvane::StringBuffer back;
        ASSERT_TRUE(orvane::StringBuffer::appendJsonUnescaped(sb.getString(), sb.length(), back));
        EXPECT_EQ(std::string(back.getString(), back.length()), text);
    }
}

// A \u escape reads its four bytes and no more: blanks there are no digits, and what follows
// the given length is never looked at (the text need not end in a NUL).
TEST(StringBufferJson, UnicodeEscapeReadsOnlyItsFourBytes)
{
    const std::string text = "\\u    41";
    orvane::StringBuffer out;
    ASSERT_TRUE(orvane::StringBuffer::appendJsonUnescaped(text.data(), 6, out));
    EXPECT_EQ(std::string(out.getString(), out.length()), std::string(1, '\0'));
    // The same for the low half of a surrogate pair.
    const std::string pair = "\\ud83d\\u    de00";
    orvane::StringBuffer out2;
    ASSERT_TRUE(orvane::StringBuffer::appendJsonUnescaped(pair.data(), 12, out2));
    EXPECT_EQ(std::string(out2.getString(), out2.length()), std::string("\xED\xA0\xBD") + std::string(1, '\0'));
}

}  // namespace
