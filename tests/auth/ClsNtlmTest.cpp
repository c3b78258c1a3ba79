// NTLM: the published MS-NLMP section 4.2 values, exact TYPE1 bytes, TYPE2 parsing limits, and
// whole TYPE1/2/3 rounds checked by an independent python3 server side (NtlmPeer.py).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "auth/ClsNtlm.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "support/TestSupport.h"

namespace {

using testsupport::fromHex;
using testsupport::toHex;

std::string hexOf(const DataBuffer &db) { return toHex(db.getData(), db.getSize()); }

std::string b64(const std::vector<unsigned char> &bytes)
{
    orvane::StringBuffer sb;
    DataBuffer::encodeBytes("base64", bytes.data(), static_cast<uint32_t>(bytes.size()), sb);
    return sb.getString();
}

std::vector<unsigned char> unb64(XString &text)
{
    DataBuffer db;
    db.appendEncoded(text.getUtf8(), "base64");
    return std::vector<unsigned char>(db.getData(), db.getData() + db.getSize());
}

struct NtlmHolder {
    ClsNtlm *p = ClsNtlm::create();
    ~NtlmHolder() { p->decRefCount(); }
};

void setX(ClsNtlm &n, void (ClsNtlm::*setter)(XString &), const char *utf8)
{
    XString x;
    x.setFromUtf8(utf8);
    (n.*setter)(x);
}

// MS-NLMP 4.2: user "User", domain "Domain", password "Password", server challenge
// 0123456789abcdef, client challenge aa*8, time 0.
const unsigned char kServerChallenge[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
const unsigned char kClientChallenge[8] = {0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa};

TEST(ClsNtlm, PublishedHashesAndV1Responses)
{
    XString pw;
    pw.setFromUtf8("Password");
    unsigned char h[16];
    ClsNtlm::ntHash(pw, h);
    EXPECT_EQ(toHex(h, 16), "a4f49c406510bdcab6824ee7c30fd852");
    ClsNtlm::lmHash(pw, 437, h);
    EXPECT_EQ(toHex(h, 16), "e52cac67419a9a224a3b108f3fa6cb6d");

    struct Case {
        const char *name;
        uint32_t flags;
        const char *lm;
        const char *nt;
    } cases[] = {
        // 4.2.2 (flags e2028233: no extended session security)
        {"v1", 0xe2028233, "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13",
         "67c43011f30298a2ad35ece64f16331c44bdbed927841f94"},
        // 4.2.3 (flags with 0x80000)
        {"v1 extended session security", 0xe20a8233, "aaaaaaaaaaaaaaaa00000000000000000000000000000000",
         "7537f803ae367128ca458204bde7caf81e97ed2683267232"},
        // NT only: the LM response repeats the NT response.
        {"v1 NT only", 0x00000601, "67c43011f30298a2ad35ece64f16331c44bdbed927841f94",
         "67c43011f30298a2ad35ece64f16331c44bdbed927841f94"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer lm, nt;
        _ovLogger log;
        ASSERT_TRUE(ClsNtlm::computeNtlmV1Response(pw, 437, c.flags, kServerChallenge, kClientChallenge, lm, nt, log));
        EXPECT_EQ(hexOf(lm), c.lm);
        EXPECT_EQ(hexOf(nt), c.nt);
    }
}

TEST(ClsNtlm, PublishedV2Values)
{
    XString pw, user, domain;
    pw.setFromUtf8("Password");
    user.setFromUtf8("User");
    domain.setFromUtf8("Domain");
    _ovLogger log;
    unsigned char key[16];
    ASSERT_TRUE(ClsNtlm::ntowfV2(pw, user, domain, key, log));
    EXPECT_EQ(toHex(key, 16), "0c868a403bfd7a93a3001ef22ef02e3f");

    // Target information of the 4.2.4 challenge: NetBIOS domain "Domain", computer "Server".
    const auto info = fromHex("02000c0044006f006d00610069006e00"
                              "01000c00530065007200760065007200"
                              "00000000");
    DataBuffer ti, lm, nt;
    ti.append(info.data(), static_cast<uint32_t>(info.size()));
    ASSERT_TRUE(ClsNtlm::computeNtlmV2Response(key, kServerChallenge, kClientChallenge, 0, ti, lm, nt, log));
    EXPECT_EQ(hexOf(lm), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
    EXPECT_EQ(hexOf(nt).substr(0, 32), "68cd0ab851e51c96aabc927bebef6a1c");
    EXPECT_EQ(nt.getSize(), 48u + ti.getSize());

    // The key keeps the domain's own letter case but upper-cases the user.
    XString lowerUser, upperDomain;
    lowerUser.setFromUtf8("user");
    upperDomain.setFromUtf8("DOMAIN");
    unsigned char k2[16];
    ASSERT_TRUE(ClsNtlm::ntowfV2(pw, lowerUser, domain, k2, log));
    EXPECT_EQ(toHex(k2, 16), toHex(key, 16));
    ASSERT_TRUE(ClsNtlm::ntowfV2(pw, user, upperDomain, k2, log));
    EXPECT_NE(toHex(k2, 16), toHex(key, 16));
}

TEST(ClsNtlm, LmHashUsesOnlyFourteenBytesAndDeslChecksLengths)
{
    XString a, b;
    a.setFromUtf8("abcdefghijklmn");
    b.setFromUtf8("abcdefghijklmnOPQ");
    unsigned char ha[16], hb[16];
    ClsNtlm::lmHash(a, 437, ha);
    ClsNtlm::lmHash(b, 437, hb);
    EXPECT_EQ(toHex(ha, 16), toHex(hb, 16));

    DataBuffer out;
    EXPECT_FALSE(ClsNtlm::desl(ha, 15, kServerChallenge, 8, out));
    EXPECT_FALSE(ClsNtlm::desl(ha, 16, kServerChallenge, 7, out));
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(ClsNtlm, Type1Bytes)
{
    {
        NtlmHolder n;
        XString out;
        _ovLogger log;
        ASSERT_TRUE(n.p->genType1(out, log));
        EXPECT_EQ(toHex(unb64(out).data(), unb64(out).size()),
                  "4e544c4d53535000010000000782080000000000000000000000000000000000");
        EXPECT_EQ(unb64(out).size(), 32u);
    }
    {
        NtlmHolder n;
        setX(*n.p, &ClsNtlm::setDomain, "CORP");
        setX(*n.p, &ClsNtlm::setWorkstation, "HOST1");
        XString out;
        _ovLogger log;
        ASSERT_TRUE(n.p->genType1(out, log));
        const auto m = unb64(out);
        ASSERT_EQ(m.size(), 41u);
        EXPECT_EQ(toHex(m.data() + 12, 4), "07b20800");  // 0x88207 | 0x3000
        EXPECT_EQ(toHex(m.data() + 16, 8), "0400040020000000");  // domain at 32
        EXPECT_EQ(toHex(m.data() + 24, 8), "0500050024000000");  // workstation at 36
        EXPECT_EQ(std::string(m.begin() + 32, m.end()), "CORPHOST1");
        EXPECT_NE(testsupport::logText(log).find("t1_flags"), std::string::npos);
    }
}

TEST(ClsNtlm, Type2ParsingLimits)
{
    auto head = [](uint32_t type) {
        std::vector<unsigned char> m = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
        for (int i = 0; i < 4; ++i)
            m.push_back(static_cast<unsigned char>(type >> (8 * i)));
        return m;
    };
    struct Case {
        const char *name;
        std::vector<unsigned char> msg;
        NtlmType2Status want;
    };
    std::vector<unsigned char> shortMsg = head(2);  // 12 bytes: fixed fields read as zero
    std::vector<unsigned char> infoPast = head(2);
    infoPast.resize(48, 0);
    infoPast[40] = 0x10;  // 16 bytes at offset 96: past the message and its 48 padding bytes
    infoPast[44] = 0x60;
    std::vector<unsigned char> namePast = head(2);
    namePast.resize(48, 0);
    namePast[12] = 1;
    namePast[16] = 0xff;
    namePast[17] = 0xff;
    namePast[18] = 0xff;
    namePast[19] = 0xff;  // offset 0xffffffff + 1 must not wrap
    Case cases[] = {
        {"short", shortMsg, NtlmType2Status::Ok},
        {"target info past end", infoPast, NtlmType2Status::BadTargetInfo},
        {"target name offset wraps", namePast, NtlmType2Status::BadTargetName},
        {"type 3", head(3), NtlmType2Status::WrongType},
        {"no signature", {'N', 'T', 'L', 'M', 'S', 'S', 'X', 0, 2, 0, 0, 0}, NtlmType2Status::NoSignature},
        {"empty", {}, NtlmType2Status::NoSignature},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NtlmChallenge ch;
        EXPECT_EQ(parseNtlmType2Bytes(c.msg.data(), static_cast<uint32_t>(c.msg.size()), ch), c.want);
        if (c.want == NtlmType2Status::Ok) {
            EXPECT_EQ(ch.targetInfo.getSize(), 0u);
        }
    }

    // Through the object: the error line is the Part's own text.
    NtlmHolder n;
    XString t2, t3;
    t2.setFromUtf8(b64(infoPast).c_str());
    _ovLogger log;
    EXPECT_FALSE(n.p->genType3(t2, t3, log));
    const std::string text = testsupport::logText(log);
    EXPECT_NE(text.find("Failed to get target info data from TYPE2 message."), std::string::npos);
    EXPECT_NE(text.find("Failed to decode TYPE2 input message."), std::string::npos);
    EXPECT_TRUE(t3.isEmpty());
}

TEST(ClsNtlm, Type2AttributePairs)
{
    // NbComputer twice (the later wins), a DNS domain, an unknown id, then a pair whose length
    // runs past the end (the walk stops there).
    std::vector<unsigned char> info;
    auto pair = [&](uint16_t id, const char16_t *s) {
        const size_t n = std::char_traits<char16_t>::length(s) * 2;
        info.insert(info.end(),
                    {(unsigned char)id, (unsigned char)(id >> 8), (unsigned char)n, (unsigned char)(n >> 8)});
        for (const char16_t *p = s; *p; ++p)
            info.insert(info.end(), {(unsigned char)*p, (unsigned char)(*p >> 8)});
    };
    pair(1, u"FIRST");
    pair(9, u"skip");
    pair(1, u"SRV");
    pair(4, u"corp.example");
    info.insert(info.end(), {3, 0, 0x40, 0, 'x', 0});
    std::vector<unsigned char> m = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0, 2, 0, 0, 0};
    m.resize(48, 0);
    m[20] = 0x01;
    m[21] = 0x82;
    for (int i = 0; i < 8; ++i)
        m[24 + i] = static_cast<unsigned char>(0x10 + i);
    m[40] = m[42] = static_cast<unsigned char>(info.size());
    m[44] = 49;  // an odd offset: the UTF-16 values are not 2-byte aligned (found by fuzzing)
    m.push_back(0xee);
    m.insert(m.end(), info.begin(), info.end());

    NtlmChallenge ch;
    ASSERT_EQ(parseNtlmType2Bytes(m.data(), static_cast<uint32_t>(m.size()), ch), NtlmType2Status::Ok);
    EXPECT_STREQ(ch.nbComputer.getUtf8(), "SRV");
    EXPECT_STREQ(ch.dnsDomain.getUtf8(), "corp.example");
    EXPECT_TRUE(ch.dnsComputer.isEmpty());
    EXPECT_EQ(ch.flags, 0x8201u);
    EXPECT_EQ(toHex(ch.serverChallenge, 8), "1011121314151617");
    EXPECT_EQ(ch.targetInfo.getSize(), info.size());
}

// Whole rounds: python makes the TYPE2, we answer, python recomputes every response.
TEST(ClsNtlm, RoundsAgainstIndependentServer)
{
    if (!testsupport::haveProgram("python3") || !testsupport::haveProgram("openssl"))
        GTEST_SKIP() << "python3 and openssl are needed";
    if (testsupport::runCommand("openssl dgst -md4 -provider legacy -provider default", "x").exitCode != 0)
        GTEST_SKIP() << "openssl has no MD4 (legacy provider)";
    const std::string peer = std::string(ORVANE_SOURCE_DIR) + "/tests/auth/NtlmPeer.py";
    struct Case {
        const char *name;
        const char *flags;
        const char *user, *domain, *password, *ws;
        int version;
    } cases[] = {
        {"v2 unicode", "e28a8235", "Alice", "Corp", "S3cret!", "WS01", 2},
        {"v2 empty domain and workstation", "e28a8235", "bob", "", "pass word", "", 2},
        {"v2 non-ASCII names", "00088205", "J\xc3\xbcrgen", "M\xc3\xbcnchen", "\xc3\xa4\xc3\xb6\xc3\xbc", "PC", 2},
        {"v1 extended session security", "00088207", "Alice", "Corp", "S3cret!", "WS01", 1},
        {"v1 plain", "00008207", "Alice", "Corp", "a-long-password-over-14", "WS01", 1},
        {"v1 NT only", "00008607", "Alice", "Corp", "S3cret!", "WS01", 1},
        {"v1 OEM strings", "00008206", "J\xc3\xbcrgen", "Corp", "S3cret!", "PC\xc3\xa9", 1},
    };
    std::string challengeInput;
    for (const Case &c : cases)
        challengeInput += std::string(c.flags) + " 0123456789abcdef 2=Corp,1=SRV,3=srv.corp\n";
    auto t2 = testsupport::runCommand("python3 '" + peer + "' challenge", challengeInput);
    ASSERT_EQ(t2.exitCode, 0);

    std::vector<std::string> type2s;
    for (size_t s = 0, e; (e = t2.out.find('\n', s)) != std::string::npos; s = e + 1)
        type2s.push_back(t2.out.substr(s, e - s));
    ASSERT_EQ(type2s.size(), std::size(cases));

    std::string verifyInput;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        std::string t1Text, t3Text;
        {
            NtlmHolder n;  // each step makes its own object, as the callers do
            setX(*n.p, &ClsNtlm::setUserName, c.user);
            setX(*n.p, &ClsNtlm::setPassword, c.password);
            setX(*n.p, &ClsNtlm::setDomain, c.domain);
            setX(*n.p, &ClsNtlm::setWorkstation, c.ws);
            n.p->setNtlmVersion(c.version);
            XString out;
            _ovLogger log;
            ASSERT_TRUE(n.p->genType1(out, log));
            t1Text = out.getUtf8();
        }
        {
            NtlmHolder n;
            setX(*n.p, &ClsNtlm::setUserName, c.user);
            setX(*n.p, &ClsNtlm::setPassword, c.password);
            setX(*n.p, &ClsNtlm::setDomain, c.domain);
            setX(*n.p, &ClsNtlm::setWorkstation, c.ws);
            n.p->setNtlmVersion(c.version);
            XString in, out;
            in.setFromUtf8(type2s[i].c_str());
            _ovLogger log;
            ASSERT_TRUE(n.p->genType3(in, out, log)) << testsupport::logText(log);
            t3Text = out.getUtf8();
            // One header value: base64 without line breaks.
            EXPECT_EQ(t3Text.find_first_of("\r\n"), std::string::npos);
            EXPECT_GT(t3Text.size(), 76u);
            // Neither the responses nor the password reach the log; their lengths do.
            const std::string text = testsupport::logText(log);
            const auto m3 = unb64(out);
            const uint32_t ntLen = m3[20] | m3[21] << 8, ntAt = m3[24] | m3[25] << 8;
            EXPECT_EQ(text.find(toHex(m3.data() + ntAt, 16)), std::string::npos);
            EXPECT_EQ(text.find(c.password), std::string::npos);
            EXPECT_NE(text.find(std::to_string(ntLen) + " bytes"), std::string::npos);
        }
        auto hx = [](const char *s) { return toHex(s, std::strlen(s)); };
        verifyInput += t1Text + " " + type2s[i] + " " + t3Text + " " + hx(c.user) + " " + hx(c.domain) + " " +
                       hx(c.password) + " " + hx(c.ws) + " " + std::to_string(c.version) + "\n";
    }
    auto v = testsupport::runCommand("python3 '" + peer + "' verify", verifyInput);
    ASSERT_EQ(v.exitCode, 0);
    size_t i = 0;
    for (size_t s = 0, e; (e = v.out.find('\n', s)) != std::string::npos; s = e + 1, ++i) {
        SCOPED_TRACE(i < std::size(cases) ? cases[i].name : "extra");
        EXPECT_EQ(v.out.substr(s, e - s), "OK");
    }
    EXPECT_EQ(i, std::size(cases));
}

TEST(ClsNtlm, V2ResponsesVaryButKeepTheirLengths)
{
    std::vector<unsigned char> m = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0, 2, 0, 0, 0};
    m.resize(48, 0);
    m[20] = 0x05;
    m[21] = 0x82;
    m[22] = 0x08;
    m[40] = m[42] = 4;
    m[44] = 48;
    m.insert(m.end(), {0, 0, 0, 0});
    std::string seen[2];
    for (std::string &s : seen) {
        NtlmHolder n;
        setX(*n.p, &ClsNtlm::setUserName, "u");
        setX(*n.p, &ClsNtlm::setPassword, "p");
        n.p->setNtlmVersion(2);
        XString in, out;
        in.setFromUtf8(b64(m).c_str());
        _ovLogger log;
        ASSERT_TRUE(n.p->genType3(in, out, log));
        const auto m3 = unb64(out);
        EXPECT_EQ(m3[12], 24);  // LM response length
        EXPECT_EQ(m3[20], 48 + 4);  // NT response: 48 plus the target information
        EXPECT_EQ(m3[32], 64);  // no version flag: payload at 64
        s = toHex(m3.data(), m3.size());
    }
    EXPECT_NE(seen[0], seen[1]);
}

TEST(ClsNtlm, VersionSetterKeepsOnlyTwo)
{
    NtlmHolder n;
    EXPECT_EQ(n.p->getNtlmVersion(), 1);
    n.p->setNtlmVersion(2);
    EXPECT_EQ(n.p->getNtlmVersion(), 2);
    n.p->setNtlmVersion(3);
    EXPECT_EQ(n.p->getNtlmVersion(), 1);
}

}  // namespace
