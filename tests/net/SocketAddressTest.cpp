// Address text forms against python3's ipaddress both ways: our text parses there to the same
// bytes, its text parses here to the same bytes, and both refuse the same malformed text.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <sstream>

#include "net/OrvaneSocket.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

namespace {

std::string format6(const unsigned char *a)
{
    orvane::StringBuffer sb;
    formatIpv6Address(a, sb);
    return sb.getString();
}

const char *kPeer = R"(
import ipaddress, sys
for line in sys.stdin:
    kind, arg = line.split()
    try:
        if kind == 'fmt':
            print(ipaddress.IPv6Address(bytes.fromhex(arg)).compressed)
        elif kind == 'p6':
            print(ipaddress.IPv6Address(arg).packed.hex())
        else:
            print(ipaddress.IPv4Address(arg).packed.hex())
    except ValueError:
        print('reject')
)";

}  // namespace

TEST(SocketAddress, FormatsAsGiven)
{
    struct Case {
        const char *hex;
        const char *text;
    } cases[] = {
        {"00000000000000000000000000000000", "::"},
        {"00000000000000000000000000000001", "::1"},
        {"00000000000000000000ffff01020304", "::ffff:1.2.3.4"},
        {"000000000000000000000000c0a80001", "::192.168.0.1"},  // IPv4-compatible
        {"20010db8000000000001000000000001", "2001:db8::1:0:0:1"},  // first of equal runs
        {"20010db8000100000001000100010001", "2001:db8:1::1:1:1:1"},  // a single zero group too
        {"fe80000000000000020c29fffe4b1a2b", "fe80::20c:29ff:fe4b:1a2b"},
        {"00010002000300040005000600070008", "1:2:3:4:5:6:7:8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        unsigned char a[16];
        for (int i = 0; i < 16; ++i)
            a[i] = static_cast<unsigned char>(std::stoi(std::string(c.hex + 2 * i, 2), nullptr, 16));
        EXPECT_EQ(format6(a), c.text);
        unsigned char back[16];
        ASSERT_TRUE(parseIpv6Address(c.text, back));
        EXPECT_EQ(std::memcmp(a, back, 16), 0);
    }
    const unsigned char v4[4] = {10, 0, 255, 1};
    orvane::StringBuffer sb;
    formatIpv4Address(v4, sb);
    EXPECT_STREQ(sb.getString(), "10.0.255.1");

    struct Dotted {
        const char *text;
        bool dotted;
    } dotted[] = {{"1.2.3.4", true},       {"127.1", true}, {"255.255.255.255", false},
                  {"example.test", false}, {"", false},     {"1.2.3.256", false}};
    for (const Dotted &d : dotted)
        EXPECT_EQ(isDottedIpv4Address(d.text), d.dotted) << d.text;
    EXPECT_TRUE(isCloudServiceHost("bucket.S3.AmazonAWS.com"));
    EXPECT_FALSE(isCloudServiceHost("example.test"));
}

TEST(SocketAddress, AgreesWithPythonBothWays)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    const uint32_t seed = 1601;
    std::mt19937 rng(seed);
    std::vector<std::string> hexes;
    for (int i = 0; i < 300; ++i) {
        auto bytes = testsupport::randomBytes(16, seed + i);
        // Zero runs of random place and length, so compression is exercised.
        const int start = static_cast<int>(rng() % 8), len = static_cast<int>(rng() % 9);
        for (int g = start; g < start + len && g < 8; ++g)
            bytes[2 * g] = bytes[2 * g + 1] = 0;
        if (i % 10 == 0)
            std::fill(bytes.begin(), bytes.begin() + 12, 0);
        hexes.push_back(testsupport::toHex(bytes.data(), 16));
    }
    std::ostringstream in;
    for (const auto &h : hexes)
        in << "fmt " << h << "\n";
    std::vector<std::string> ours;
    for (const auto &h : hexes) {
        unsigned char a[16];
        for (int i = 0; i < 16; ++i)
            a[i] = static_cast<unsigned char>(std::stoi(h.substr(2 * i, 2), nullptr, 16));
        ours.push_back(format6(a));
        in << "p6 " << ours.back() << "\n";
    }
    bool ok = false;
    const auto out = pypeer::runLines(kPeer, in.str(), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(out.size(), 2 * hexes.size());
    for (size_t i = 0; i < hexes.size(); ++i) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " " + hexes[i]);
        unsigned char a[16];
        ASSERT_TRUE(parseIpv6Address(out[i].c_str(), a)) << out[i];  // python's text here
        EXPECT_EQ(testsupport::toHex(a, 16), hexes[i]);
        EXPECT_EQ(out[hexes.size() + i], hexes[i]) << ours[i];  // our text there
    }
}

TEST(SocketAddress, RefusesWhatPythonRefuses)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    const std::vector<std::string> v6 = {
        ":::",  "1::2::3",      "12345::", "1:2:3:4:5:6:7:8:9",   "1:2:3:4:5:6:7",  "::ffff:1.2.3", "::ffff:1.2.3.256",
        "1:",   ":1",           "g::",     "1::2:3:4:5:6:7:8",    "::1.2.3.4:5",    "1.2.3.4::",    "::ffff:01.2.3.4",
        "::1 ", "fe80::1%eth0", "::",      "1:2:3:4:5:6:1.2.3.4", "a:b:c:d:e:f:0:1"};
    const std::vector<std::string> v4 = {"1.2.3.4",  "1.2.3",  "1.2.3.4.5", "256.1.1.1",
                                         "01.2.3.4", "1..2.3", "1.2.3.4 ",  "0.0.0.0"};
    // We accept decimal parts with leading zeros; python reads them as ambiguous and refuses.
    const std::set<std::string> kAcceptedInvalid = {"::ffff:01.2.3.4", "01.2.3.4"};
    // Zone suffixes are no part of the address forms we read.
    const std::set<std::string> kRefusedValid = {"fe80::1%eth0"};
    std::ostringstream in;
    for (const auto &s : v6)
        in << "p6 " << (s.find(' ') != std::string::npos ? "x" : s) << "\n";
    for (const auto &s : v4)
        in << "p4 " << (s.find(' ') != std::string::npos ? "x" : s) << "\n";
    bool ok = false;
    const auto out = pypeer::runLines(kPeer, in.str(), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(out.size(), v6.size() + v4.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const bool isV6 = i < v6.size();
        const std::string &text = isV6 ? v6[i] : v4[i - v6.size()];
        SCOPED_TRACE(text);
        unsigned char a[16];
        const bool oursOk = isV6 ? parseIpv6Address(text.c_str(), a) : parseIpv4Address(text.c_str(), a);
        const bool peerOk = out[i] != "reject" && text.find(' ') == std::string::npos;
        if (kAcceptedInvalid.count(text)) {
            EXPECT_TRUE(oursOk && !peerOk);
            continue;
        }
        if (kRefusedValid.count(text)) {
            EXPECT_TRUE(!oursOk && peerOk);
            continue;
        }
        EXPECT_EQ(oursOk, peerOk);
        if (oursOk && peerOk) {
            EXPECT_EQ(testsupport::toHex(a, isV6 ? 16 : 4), out[i]);
        }
    }
}
