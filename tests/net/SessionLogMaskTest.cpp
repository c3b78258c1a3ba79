// Credential masking of session-log bytes: every credential header form, names that only look
// alike, continuation lines, and every way of cutting the bytes into two sends.
#include <gtest/gtest.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "net/SessionLogMask.h"

namespace {

std::string mask(SessionLogMasker &m, const std::string &in)
{
    DataBuffer out;
    EXPECT_TRUE(m.maskInto(reinterpret_cast<const unsigned char *>(in.data()), in.size(), out));
    return std::string(reinterpret_cast<const char *>(out.getData()), out.getSize());
}

struct Case {
    const char *in;
    const char *out;
};

const Case kCases[] = {
    {"GET / HTTP/1.1\r\nAuthorization: Basic dXNlcjpwYXNz\r\nHost: h\r\n\r\n",
     "GET / HTTP/1.1\r\nAuthorization: ****\r\nHost: h\r\n\r\n"},
    {"CONNECT h:443 HTTP/1.1\r\nProxy-Authorization: NTLM TlRMTVNTUAADAAAAGAAYAEAAAAA=\r\n\r\n",
     "CONNECT h:443 HTTP/1.1\r\nProxy-Authorization: ****\r\n\r\n"},
    {"authorization:Negotiate YIIGhgYGKwYBBQUCoIIGejCC\r\nPROXY-AUTHORIZATION: Digest username=\"u\", "
     "response=\"r\"\r\n",
     "authorization: ****\r\nPROXY-AUTHORIZATION: ****\r\n"},
    // A folded value stays masked on its continuation line.
    {"Authorization: Digest username=\"u\",\r\n response=\"secret\"\r\nAccept: */*\r\n",
     "Authorization: ****\r\n\r\nAccept: */*\r\n"},
    // Look-alike names and values that only mention the word are shown.
    {"X-Authorization-Hint: keep\r\nAccept: Authorization: no\r\nWWW-Authenticate: Basic realm=\"r\"\r\n",
     "X-Authorization-Hint: keep\r\nAccept: Authorization: no\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"},
    // Bare LF line ends and a last line without an end.
    {"Authorization: Bearer abc\nHost: h\nAuthorization: Bearer tail",
     "Authorization: ****\nHost: h\nAuthorization: ****"},
    {"\r\n\r\nbody without header names", "\r\n\r\nbody without header names"},
};

}  // namespace

TEST(SessionLogMask, HeaderValuesWholeAndAtEverySplit)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.in);
        const std::string in = c.in;
        SessionLogMasker whole;
        EXPECT_EQ(mask(whole, in), c.out);
        for (size_t cut = 0; cut <= in.size(); ++cut) {
            SessionLogMasker split;
            std::string got = mask(split, in.substr(0, cut));
            got += mask(split, in.substr(cut));
            ASSERT_EQ(got, c.out) << "cut at " << cut;
        }
    }
}

TEST(SessionLogMask, ResetStartsAtALineStart)
{
    SessionLogMasker m;
    mask(m, "Authorization: Basic abc");  // a connection dropped in the middle of the value
    m.reset();
    EXPECT_EQ(mask(m, "Host: h\r\n"), "Host: h\r\n");
}

TEST(SessionLogMask, Socks5PasswordRequest)
{
    struct Socks {
        std::string in, out;
    } cases[] = {
        {std::string("\x01\x04user\x06secret", 13), std::string("\x01\x04user\x06******", 13)},
        {std::string("\x01\x00\x00", 3), std::string("\x01\x00\x00", 3)},
        // Not a complete request (short, trailing bytes, other version): copied unchanged.
        {std::string("\x01\x04user\x06sec", 10), std::string("\x01\x04user\x06sec", 10)},
        {std::string("\x01\x01u\x01pX", 6), std::string("\x01\x01u\x01pX", 6)},
        {std::string("\x05\x01\x00", 3), std::string("\x05\x01\x00", 3)},
    };
    for (const Socks &c : cases) {
        SCOPED_TRACE(c.in.size());
        DataBuffer out;
        ASSERT_TRUE(maskSocks5UserPass(reinterpret_cast<const unsigned char *>(c.in.data()), c.in.size(), out));
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.getData()), out.getSize()), c.out);
    }
}

// Known secrets are masked wherever they appear, the longest first, and the result does not
// depend on where the bytes were cut (a secret split over two pieces included).
TEST(SessionLogMask, SecretsAtEverySplit)
{
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"xxabcdyy", "xx****yy"},  // the longer secret wins over its prefix "ab"
        {"xxabyy", "xx****yy"},
        {"pw=hunter2&again=hunter2", "pw=****&again=****"},
        {"hunter", "hunter"},  // a start of a secret that never completes is shown at the end
        {"", ""},
    };
    for (const Case &c : cases) {
        for (size_t cut = 0; cut <= c.in.size(); ++cut) {
            SCOPED_TRACE(c.in + " cut at " + std::to_string(cut));
            SessionSecretMasker m;
            m.setSecrets({"ab", "abcd", "hunter2", ""});
            DataBuffer out;
            ASSERT_TRUE(m.maskInto(reinterpret_cast<const unsigned char *>(c.in.data()), static_cast<uint32_t>(cut), out));
            ASSERT_TRUE(m.maskInto(reinterpret_cast<const unsigned char *>(c.in.data()) + cut,
                                   static_cast<uint32_t>(c.in.size() - cut), out));
            ASSERT_TRUE(m.flush(out));
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.getData()), out.getSize()), c.out);
        }
    }
}
