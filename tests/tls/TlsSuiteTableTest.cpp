// The suite table's rows and lookups, the version codes and names, and the suite-list rules
// of the ClientHello (default list, best-practices, the keywords, the options).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "crypto/hash/HashRegistry.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "support/TestSupport.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSuiteTable.h"

using namespace tls;

namespace {

std::vector<uint32_t> idsOf(const DataBuffer &list)
{
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i + 1 < list.getSize(); i += 2)
        ids.push_back((uint32_t)list.getData()[i] << 8 | list.getData()[i + 1]);
    return ids;
}

struct ListResult {
    std::vector<uint32_t> offered, wire;
    TlsCipherListEffects effects;
    std::string log;
};

ListResult buildList(const char *allowed, TlsSuiteRules rules, const char *options = "")
{
    _ovLogger log;
    log.m_options.append(options);
    applyTlsNoOptions(log.m_options, rules.dheAllowed, rules.ecdheAllowed, rules.gcmAllowed);
    ListResult r;
    DataBuffer wire;
    buildClientSuiteList(allowed, rules, r.offered, wire, r.effects, log);
    r.wire = idsOf(wire);
    r.log = testsupport::logText(log);
    return r;
}

// Every column of a row, the name as text.
std::string columns(const TlsCipherSuite &s)
{
    return std::string(s.name) + " " + std::to_string(s.id) + " " + std::to_string(s.keyExchange) + " " +
           std::to_string(s.cipher) + " " + std::to_string(s.mode) + " " + std::to_string(s.macHash) + " " +
           std::to_string(s.prfHash) + " " + std::to_string(s.macLen) + " " + std::to_string(s.keyLen) + " " +
           std::to_string(s.fixedIvLen) + " " + std::to_string(s.recordIvLen) + " " + std::to_string(s.tagLen) +
           " " + std::to_string(s.verifyLen) + " " + std::to_string(s.reserved);
}

bool anyRow(const std::vector<uint32_t> &ids, bool (*pred)(const TlsCipherSuite &))
{
    return std::any_of(ids.begin(), ids.end(), [&](uint32_t id) { return pred(*findTlsSuiteById(id)); });
}

}  // namespace

// Column rules every row must keep (a typo in the table breaks one of them), and spot rows
// checked column by column.
TEST(TlsSuiteTable, RowsKeepTheirInvariants)
{
    uint32_t count = 0;
    const TlsCipherSuite *t = tlsSuiteTable(count);
    ASSERT_EQ(40u, count);
    EXPECT_EQ(0u, t[39].id);
    EXPECT_STREQ("TLS_NULL_WITH_NULL_NULL", t[39].name);
    std::set<std::string> names;
    for (uint32_t i = 0; i + 1 < count; i++) {
        const TlsCipherSuite &s = t[i];
        SCOPED_TRACE(s.name);
        EXPECT_NE(0u, s.id);
        EXPECT_EQ(0u, s.reserved);
        EXPECT_EQ(12u, s.verifyLen);
        EXPECT_EQ(std::string(s.name).find("TLS_"), 0u);
        names.insert(s.name);
        if (isAeadSuite(s)) {
            EXPECT_EQ(0u, s.macHash);
            EXPECT_EQ(0u, s.macLen);
            EXPECT_EQ(16u, s.tagLen);
            EXPECT_EQ(12u, s.fixedIvLen + s.recordIvLen);
        } else {
            EXPECT_EQ(0u, s.tagLen);
            EXPECT_EQ(hashAlgorithmLength((int)s.macHash), s.macLen);
            EXPECT_EQ(s.fixedIvLen, s.recordIvLen);
        }
        if (isCbcSuite(s)) {
            EXPECT_EQ(s.cipher == kCipherAes ? 16u : 8u, s.recordIvLen);
        }
        const uint32_t wantKey = s.cipher == kCipherTripleDes ? 24 : s.cipher == kCipherDes ? 8 : s.keyLen;
        EXPECT_EQ(wantKey, s.keyLen);
        EXPECT_EQ(s.keyExchange == kKxTls13, s.id >> 8 == 0x13);
        EXPECT_EQ(std::string(s.name).find("SHA384") != std::string::npos, tls12PrfHash(s) == kHashSha384);
    }
    EXPECT_EQ(38u, names.size());  // row 26 repeats row 4
    EXPECT_EQ(columns(t[3]), columns(t[25]));

    const struct {
        uint32_t row;
        TlsCipherSuite want;
    } spots[] = {
        {1, {0x1303, "TLS_CHACHA20_POLY1305_SHA256", 20, 12, 7, 0, 7, 0, 32, 12, 0, 16, 12, 0}},
        {18, {0xc028, "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384", 8, 2, 0, 2, 2, 48, 32, 16, 16, 0, 12, 0}},
        {26, {0xc009, "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", 10, 2, 0, 1, 0, 20, 16, 16, 16, 0, 12, 0}},
        {31, {0xc012, "TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA", 8, 777, 0, 1, 7, 20, 24, 8, 8, 0, 12, 0}},
        {36, {0x0004, "TLS_RSA_WITH_RC4_128_MD5", 1, 9, 99, 5, 7, 16, 16, 0, 0, 0, 12, 0}},
        {38, {0x0009, "TLS_RSA_WITH_DES_CBC_SHA", 1, 7, 0, 1, 7, 20, 8, 8, 8, 0, 12, 0}},
    };
    for (const auto &c : spots)
        EXPECT_EQ(columns(c.want), columns(t[c.row]));
}

TEST(TlsSuiteTable, LookupsAndNullState)
{
    uint32_t count = 0;
    const TlsCipherSuite *t = tlsSuiteTable(count);
    EXPECT_EQ(&t[3], findTlsSuiteById(0xc02b));  // the first of the two rows
    EXPECT_EQ(&t[9], findTlsSuiteById(0x002f));
    EXPECT_EQ(nullptr, findTlsSuiteById(0));
    EXPECT_EQ(nullptr, findTlsSuiteById(0x1304));
    EXPECT_EQ(&t[2], findTlsSuiteByName("TLS_AES_256_GCM_SHA384"));
    EXPECT_EQ(nullptr, findTlsSuiteByName("tls_aes_256_gcm_sha384"));  // exact names only
    EXPECT_EQ(nullptr, findTlsSuiteByName("TLS_NULL_WITH_NULL_NULL"));
    EXPECT_EQ(nullptr, findTlsSuiteByName(nullptr));
    const TlsCipherSuite n = tlsNullSuite();
    EXPECT_EQ(0u, n.id);
    EXPECT_STREQ("NULL", n.name);
    EXPECT_EQ((uint32_t)kCipherPassThrough, n.cipher);
    EXPECT_EQ(0u, n.keyLen + n.macLen + n.mode + n.macHash + n.prfHash + n.fixedIvLen + n.recordIvLen);
    EXPECT_FALSE(isCbcSuite(n));
    // PRF column 0 (0xc009, 0xc00a) reads as SHA-256 under TLS 1.0-1.2.
    EXPECT_EQ(kHashSha256, tls12PrfHash(*findTlsSuiteById(0xc009)));
    EXPECT_EQ(kHashSha256, tls12PrfHash(*findTlsSuiteById(0xc00a)));
    EXPECT_EQ(kHashSha384, tls12PrfHash(*findTlsSuiteById(0xc030)));
}

TEST(TlsSuiteTable, VersionNamesAndCodes)
{
    const struct {
        uint32_t major, minor;
        const char *name, *text;
    } names[] = {{3, 0, "SSL 3.0", "SSL 3.0"}, {3, 1, "TLS 1.0", "TLS 1.0"}, {3, 2, "TLS 1.1", "TLS 1.1"},
                 {3, 3, "TLS 1.2", "TLS 1.2"}, {3, 4, "TLS 1.3", "TLS 1.3"}, {3, 5, "NONE", "v3.5"},
                 {2, 0, "NONE", "v2.0"},       {0, 0, "NONE", "v0.0"}};
    for (const auto &c : names) {
        EXPECT_STREQ(c.name, tlsVersionName(c.major, c.minor));
        orvane::StringBuffer text;
        text.append("old");
        tlsVersionText(c.major, c.minor, text);
        EXPECT_STREQ(c.text, text.getString());
    }
    const struct {
        uint32_t code;
        const char *name;
        uint32_t offered, lowest, highest;
        bool exact, tls13;
    } codes[] = {
        {30, "SSL 3.0 exact", 0, 0, 0, true, false},       {31, "TLS 1.0 exact", 1, 1, 1, true, false},
        {32, "TLS 1.1 exact", 2, 2, 2, true, false},       {33, "TLS 1.2 exact", 3, 3, 3, true, false},
        {34, "TLS 1.3 exact", 3, 4, 4, true, true},        {100, "TLS 1.0 or lower", 1, 0, 1, false, false},
        {111, "TLS 1.1 or lower", 2, 1, 2, false, false},  {112, "TLS 1.2 or lower", 3, 1, 3, false, false},
        {331, "TLS 1.0 or higher", 3, 1, 4, false, true},  {332, "TLS 1.1 or higher", 3, 2, 4, false, true},
        {333, "TLS 1.2 or higher", 3, 3, 4, false, true},  {334, "TLS 1.3 or higher", 3, 4, 4, true, true},
        // SSL 3.0 is in range only under a code that names it.
        {330, "SSL 3.0 or higher", 3, 0, 4, false, true},
        {0, "TLS 1.0 or higher", 3, 1, 4, false, true},    {35, "TLS 1.0 or higher", 3, 1, 4, false, true},
        {0xffffffff, "TLS 1.0 or higher", 3, 1, 4, false, true},
    };
    for (const auto &c : codes) {
        SCOPED_TRACE(c.code);
        const TlsProtocolCode &r = tlsProtocolCode(c.code);
        EXPECT_STREQ(c.name, r.name);
        EXPECT_EQ(c.offered, r.offeredMinor);
        EXPECT_EQ(c.lowest, r.lowestMinor);
        EXPECT_EQ(c.highest, r.highestMinor);
        EXPECT_EQ(c.exact, r.exact);
        EXPECT_EQ(c.tls13, r.tls13 == Tls13Rule::SetUnlessDisabled);
        EXPECT_LE(r.offeredMinor, 3u);

        // The engine takes the row's limits; a code that clears TLS 1.3 does so after one that
        // set it.
        TlsProtocol e;
        _ovLogger log;
        e.setProtocolLimits(334, log);
        e.setProtocolLimits(c.code, log);
        EXPECT_EQ(c.offered, e.offeredMinor());
        EXPECT_EQ(c.lowest, e.lowestMinor());
        EXPECT_EQ(c.highest, e.highestMinor());
        EXPECT_EQ(c.exact, e.exactVersion());
        EXPECT_EQ(c.tls13, e.isTls13Allowed());
        EXPECT_NE(testsupport::logText(log).find(c.name), std::string::npos) << testsupport::logText(log);
    }
    // "DisableTls13" outlasts every code that would allow TLS 1.3.
    TlsProtocol off;
    _ovLogger log;
    log.m_options.setString("DisableTls13");
    off.resetState(true, false, log);
    for (uint32_t code : {34u, 333u, 0u}) {
        off.setProtocolLimits(code, log);
        EXPECT_FALSE(off.isTls13Allowed()) << code;
    }
}

// The default list takes every row in table order when TLS 1.2 is offered, but no DES, 3DES or
// RC4 row and each id once; "best-practices" is the same list with stricter settings.
TEST(TlsSuiteList, DefaultListAndBestPractices)
{
    TlsSuiteRules rules;
    uint32_t count = 0;
    const TlsCipherSuite *t = tlsSuiteTable(count);
    std::vector<uint32_t> want;
    for (uint32_t i = 0; i + 1 < count; i++) {
        const uint32_t c = t[i].cipher;
        if (c != kCipherDes && c != kCipherRc4 && c != kCipherTripleDes &&
            std::find(want.begin(), want.end(), t[i].id) == want.end())
            want.push_back(t[i].id);
    }
    EXPECT_EQ(30u, want.size());
    for (const char *word : {"", "all", "  ALL ", (const char *)nullptr}) {
        ListResult r = buildList(word, rules);
        EXPECT_EQ(want, r.wire);
        EXPECT_EQ(want, r.offered);
        EXPECT_EQ(0u, r.effects.minRsaKeySize);
        EXPECT_FALSE(r.effects.requireSecureRenegotiation);
    }
    ListResult bp = buildList("Best-Practices", rules);
    EXPECT_EQ(want, bp.wire);
    EXPECT_EQ(1024u, bp.effects.minRsaKeySize);
    EXPECT_TRUE(bp.effects.requireSecureRenegotiation);
    EXPECT_NE(std::string::npos, bp.log.find("TLS_RSA_WITH_AES_256_CBC_SHA256")) << "taken rows are logged";
}

TEST(TlsSuiteList, VersionOptionsAndHelloRetry)
{
    // Offered TLS 1.1: no GCM row, but every ChaCha20-Poly1305 row, the TLS 1.3 one included.
    TlsSuiteRules old;
    old.reqMinor = kMinorTls11;
    ListResult r = buildList("", old);
    EXPECT_FALSE(anyRow(r.wire, isGcmSuite));
    EXPECT_NE(r.wire.end(), std::find(r.wire.begin(), r.wire.end(), 0x1303u));
    EXPECT_NE(r.wire.end(), std::find(r.wire.begin(), r.wire.end(), 0xcca8u));
    // The GCM keyword obeys the same condition.
    EXPECT_TRUE(buildList("gcm", old).wire.empty());

    TlsSuiteRules rules;
    ListResult noGcm = buildList("", rules, "x,TLS_NO_GCM,TLS_NO_DHE");
    EXPECT_FALSE(anyRow(noGcm.wire, isGcmSuite));
    EXPECT_FALSE(anyRow(noGcm.wire, isDheSuite));
    EXPECT_TRUE(anyRow(noGcm.wire, isEcdheSuite));
    EXPECT_TRUE(buildList("GCM", rules, "TLS_NO_GCM").wire.empty());
    EXPECT_FALSE(anyRow(buildList("AES", rules, "TLS_NO_ECDHE").wire, isEcdheSuite));
    // Matched case-sensitively.
    EXPECT_TRUE(anyRow(buildList("", rules, "tls_no_gcm").wire, isGcmSuite));

    // After a HelloRetryRequest: no CBC row, no RC4 row, and the RC4 and 3DES words do nothing.
    TlsSuiteRules hrr;
    hrr.afterHelloRetry = true;
    ListResult h = buildList("", hrr);
    EXPECT_FALSE(h.wire.empty());
    for (uint32_t id : h.wire)
        EXPECT_TRUE(isAeadSuite(*findTlsSuiteById(id))) << std::hex << id;
    EXPECT_TRUE(buildList("RC4,3DES", hrr).wire.empty());
    // Named, the weak rows are offered as before.
    EXPECT_EQ(3u, buildList("RC4", rules).wire.size());
    EXPECT_EQ((std::vector<uint32_t>{0x0009}), buildList("TLS_RSA_WITH_DES_CBC_SHA", rules).wire);
}

// Which rows have records in which version: the TLS 1.3 rows only in TLS 1.3, AEAD and SHA-2
// MACs from TLS 1.2 on, the rest everywhere below TLS 1.3.
TEST(TlsSuiteTable, SuitesFitTheirVersions)
{
    const struct {
        uint32_t id;
        const char *minors;  // one character per minor 0..4: 1 fits
    } cases[] = {{0x1301, "00001"}, {0x1303, "00001"}, {0xc02f, "00010"}, {0xcca8, "00010"}, {0xc027, "00010"},
                 {0xc028, "00010"}, {0x002f, "11110"}, {0x000a, "11110"}, {0x0005, "11110"}};
    for (const auto &c : cases)
        for (uint32_t minor = 0; minor <= 4; minor++)
            EXPECT_EQ(c.minors[minor] == '1', suiteFitsVersion(*findTlsSuiteById(c.id), minor))
                << std::hex << c.id << " minor " << minor;
    for (uint32_t id : {0x000au, 0x0005u, 0x0004u, 0x0009u, 0x0015u, 0xc011u, 0xc012u})
        EXPECT_TRUE(isWeakSuite(*findTlsSuiteById(id))) << std::hex << id;
    for (uint32_t id : {0x002fu, 0xc02fu, 0xcca8u, 0x1301u})
        EXPECT_FALSE(isWeakSuite(*findTlsSuiteById(id))) << std::hex << id;
}

TEST(TlsSuiteList, Keywords)
{
    TlsSuiteRules rules;
    // "AES": every key-32 AES row, then every key-16 one, each group in table order, each id once.
    ListResult aes = buildList("AES", rules);
    std::vector<uint32_t> want;
    uint32_t count = 0;
    const TlsCipherSuite *t = tlsSuiteTable(count);
    for (uint32_t len : {32u, 16u})
        for (uint32_t i = 0; i + 1 < count; i++)
            if (t[i].cipher == kCipherAes && t[i].keyLen == len &&
                std::find(want.begin(), want.end(), t[i].id) == want.end())
                want.push_back(t[i].id);
    EXPECT_EQ(want, aes.wire);
    EXPECT_EQ(0x1302u, aes.wire.front());

    const struct {
        const char *text;
        std::vector<uint32_t> ids;
        uint32_t minRsa;
        bool reneg;
    } cases[] = {
        {" tls_rsa_with_aes_128_cbc_sha , TLS_AES_128_GCM_SHA256,TLS_RSA_WITH_AES_128_CBC_SHA", {0x002f, 0x1301}, 0,
         false},
        {"3des-cbc", {0xc012, 0x0016, 0x000a}, 0, false},
        {"RSA1024,RSA512", {}, 512, false},
        {"RSA512,RSA1024", {}, 512, false},
        {"RSA2048,RSA1024", {}, 1024, false},
        {"secure-renegotiation", {}, 0, true},
        {"bogus, more", {}, 0, false},
        {"arcfour,RC4", {0xc011, 0x0005, 0x0004}, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ListResult r = buildList(c.text, rules);
        EXPECT_EQ(c.ids, r.wire);
        EXPECT_EQ(c.minRsa, r.effects.minRsaKeySize);
        EXPECT_EQ(c.reneg, r.effects.requireSecureRenegotiation);
    }
    // "AES128-CBC" matches by cipher and key length only: TLS 1.3, GCM and CBC rows alike.
    ListResult two = buildList("aes128-cbc,aes256", rules);
    const size_t n16 = std::count_if(two.wire.begin(), two.wire.end(),
                                     [](uint32_t id) { return findTlsSuiteById(id)->keyLen == 16; });
    EXPECT_EQ(0x1301u, two.wire.front());
    EXPECT_TRUE(std::is_partitioned(two.wire.begin(), two.wire.end(),
                                    [](uint32_t id) { return findTlsSuiteById(id)->keyLen == 16; }));
    EXPECT_TRUE(anyRow(std::vector<uint32_t>(two.wire.begin(), two.wire.begin() + n16), isGcmSuite));
    EXPECT_TRUE(anyRow(std::vector<uint32_t>(two.wire.begin(), two.wire.begin() + n16), isCbcSuite));
    EXPECT_EQ(two.wire.size(), aes.wire.size());

    ListResult bogus = buildList("bogus, more", rules);
    EXPECT_NE(std::string::npos, bogus.log.find("unrecognizedAllowedCipher")) << bogus.log;
    EXPECT_NE(std::string::npos, bogus.log.find("BOGUS")) << bogus.log;

    // Ids already offered are skipped.
    _ovLogger log;
    std::vector<uint32_t> offered{0x002f};
    DataBuffer wire;
    addSuitesToHelloList(kCipherAes, 16, nullptr, rules, offered, wire, log);
    std::vector<uint32_t> got = idsOf(wire);
    EXPECT_EQ(got.end(), std::find(got.begin(), got.end(), 0x002fu));
    EXPECT_EQ(offered.size(), got.size() + 1);
}
