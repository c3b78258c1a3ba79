// UTF-16 text helpers for the downloader: printf-style formatting, number scanning,
// trimming, case-insensitive comparison and conversions to and from UTF-8 and the ANSI page.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace wtext {

// One formatting argument; %s takes text, %d/%i/%u/%x take integers, %f takes a double.
class FmtArg {
public:
    enum Kind { Int, Uint, Dbl, Text };
    FmtArg(int v) : m_kind(Int), m_i(v) {}
    FmtArg(long v) : m_kind(Int), m_i(v) {}
    FmtArg(long long v) : m_kind(Int), m_i(v) {}
    FmtArg(unsigned v) : m_kind(Uint), m_u(v) {}
    FmtArg(unsigned long v) : m_kind(Uint), m_u(v) {}
    FmtArg(unsigned long long v) : m_kind(Uint), m_u(v) {}
    FmtArg(double v) : m_kind(Dbl), m_d(v) {}
    FmtArg(const char16_t *s) : m_kind(Text), m_s(s) {}
    FmtArg(const std::u16string &s) : m_kind(Text), m_s(s.c_str()) {}
    Kind kind() const { return m_kind; }
    long long asInt() const;
    unsigned long long asUint() const;
    double asDouble() const;
    const char16_t *text() const { return m_kind == Text ? m_s : nullptr; }

private:
    Kind m_kind;
    union {
        long long m_i;
        unsigned long long m_u;
        double m_d;
        const char16_t *m_s;
    };
};

// The longest formatted message, in UTF-16 units (a buffer of 65,536 with its terminator).
constexpr size_t kMaxFormatted = 65535;

// Formats like swprintf with the conversions d i u x s f and %%, flags '0' and '-', a width
// and a precision. A null text prints "(null)"; a missing argument prints nothing.
std::u16string format(std::u16string_view fmt, std::initializer_list<FmtArg> args);

bool isSpace(char16_t c);
bool isDigit(char16_t c);
std::u16string trim(std::u16string_view s);

// Leading white space, an optional sign, then decimal digits up to the first non-digit;
// a value out of range is clamped, as the C run-time's _wtoi and _wtoi64 do.
int toInt(std::u16string_view s);
long long toInt64(std::u16string_view s);
// Decimal digits alone (no blank, sign or other character) whose value fits 32 bits unsigned.
bool parsePlainUint32(std::u16string_view s, uint32_t &out);

// Compare ignoring the case of ASCII letters only.
int compareNoCase(std::u16string_view a, std::u16string_view b);
bool startsWithNoCase(std::u16string_view s, std::u16string_view prefix);
bool endsWithNoCase(std::u16string_view s, std::u16string_view suffix);

std::u16string fromUtf8(std::string_view s);
std::string toUtf8(std::u16string_view s);
// The ANSI code page of this system is Windows-1252.
std::u16string fromAnsi(std::string_view s);
std::u16string fromAscii(const char *s);

}  // namespace wtext
