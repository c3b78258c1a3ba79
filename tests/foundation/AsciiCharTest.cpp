// The shared ASCII byte tests: every byte value against the C library in the "C" locale, and the
// case-insensitive comparisons on the cases where a loose fold or a bounds slip would show.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <string>

#include "foundation/AsciiChar.h"

TEST(AsciiChar, EveryByteAgainstTheCLibrary)
{
    ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        const unsigned char b = (unsigned char)c;
        EXPECT_EQ(isHexDigit(b), std::isxdigit(c) != 0);
        if (std::isxdigit(c)) {
            const char text[2] = {(char)c, 0};
            EXPECT_EQ(hexDigitValue(b), (int)std::strtol(text, nullptr, 16));
        } else {
            EXPECT_EQ(hexDigitValue(b), -1);
        }
        EXPECT_EQ(isBlank(b, BlankSet::SpaceTab), c == ' ' || c == '\t');
        EXPECT_EQ(isBlank(b, BlankSet::SpaceTabCrLf), c == ' ' || c == '\t' || c == '\r' || c == '\n');
        EXPECT_EQ(asciiToLower(b), c < 128 ? std::tolower(c) : c);
        EXPECT_EQ(asciiToUpper(b), c < 128 ? std::toupper(c) : c);
    }
}

TEST(AsciiChar, CaseInsensitiveComparisons)
{
    // Only ASCII letters fold: 0xC9 and 0xE9 stay apart, as do '@' and '`' (0x40 and 0x60).
    EXPECT_TRUE(asciiEqualsNoCase("Content-LENGTH", "content-length"));
    EXPECT_FALSE(asciiEqualsNoCase("\xC9", "\xE9"));
    EXPECT_FALSE(asciiEqualsNoCase("@", "`"));
    EXPECT_FALSE(asciiEqualsNoCase("abc", "abcd"));
    EXPECT_TRUE(asciiEqualsNoCase(std::string_view("a\0b", 3), std::string_view("A\0B", 3)));

    EXPECT_TRUE(asciiStartsWithNoCase("HTTP/1.1", "http/"));
    EXPECT_FALSE(asciiStartsWithNoCase("HTT", "http/"));
    EXPECT_TRUE(asciiStartsWithNoCase("x", ""));

    // The NUL-terminated form stops at the text's end without reading past it.
    const char shortText[] = "ab";
    EXPECT_FALSE(asciiCstrStartsWithNoCase(shortText, "ABC"));
    EXPECT_TRUE(asciiCstrStartsWithNoCase(shortText, "A"));

    EXPECT_EQ(asciiFindNoCase("-----BEGIN RSA Private Key-----", "PRIVATE KEY"), 15u);
    EXPECT_EQ(asciiFindNoCase("aXa", "xa", 2), std::string_view::npos);
    EXPECT_EQ(asciiFindNoCase("abc", "bc", 1), 1u);
    EXPECT_EQ(asciiFindNoCase("abc", "", 3), 3u);
    EXPECT_EQ(asciiFindNoCase("abc", "", 4), std::string_view::npos);
    EXPECT_EQ(asciiFindNoCase("ab", "abc"), std::string_view::npos);
    EXPECT_EQ(asciiView(nullptr, 0).size(), 0u);
}
