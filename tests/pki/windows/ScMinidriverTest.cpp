// Card signing through the minidriver calls of our test card: PIN checks and their codes, PIN
// sets by role, container keys from the card's blobs, key choice and signing-info fields,
// signatures checked by python's cryptography, and the process-wide RSA wait.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "crypto/hash/HashRegistry.h"
#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "pk/RsaKey.h"
#include "pk/mp_int.h"
#include "pki/_ovPublicKey.h"
#include "pki/windows/ScMinidriverSession.h"
#include "support/SoftHsm.h"
#include "support/TestCard.h"
#include "support/TestSupport.h"

namespace {

struct Keys {
    testsupport::TempDir dir;
    std::string rsa, p256, p384;
    bool ok = false;
    Keys()
    {
        if (!testsupport::haveProgram("openssl"))
            return;
        rsa = gen("rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048");
        p256 = gen("p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256");
        p384 = gen("p384", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384");
        ok = !rsa.empty() && !p256.empty() && !p384.empty();
    }
    std::string gen(const std::string &name, const std::string &args)
    {
        const auto key = dir.path() / (name + ".pem");
        if (testsupport::runCommand("openssl genpkey " + args + " -out '" + key.string() + "' 2>/dev/null").exitCode ||
            testsupport::runCommand("openssl pkey -in '" + key.string() + "' -pubout -out '" +
                                    (dir.path() / (name + ".pub.pem")).string() + "' 2>/dev/null")
                .exitCode)
            return std::string();
        auto b = testsupport::readFileBytes(key);
        return std::string(b.begin(), b.end());
    }
    std::string pub(const std::string &name) const { return (dir.path() / (name + ".pub.pem")).string(); }
};

Keys *g_keys = nullptr;

class ScMinidriverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { g_keys = new Keys(); }
    static void TearDownTestSuite()
    {
        delete g_keys;
        g_keys = nullptr;
    }
    void SetUp() override
    {
        if (!g_keys->ok)
            GTEST_SKIP() << "openssl is needed to make the card's keys";
        ASSERT_TRUE(m_card.setKey(0, false, g_keys->rsa));
        ASSERT_TRUE(m_card.setKey(1, true, g_keys->rsa));  // exchange key only
        ASSERT_TRUE(m_card.setKey(2, false, g_keys->p256));
        ASSERT_TRUE(m_card.setKey(2, true, g_keys->p384));
        m_session = ScMinidriverSession::createNew(m_card.data(), "Test Card 1", "3B:8F:80");
        ASSERT_NE(m_session, nullptr);
    }
    void TearDown() override
    {
        if (m_session)
            m_session->decRefCount();
    }
    std::string text() { return testsupport::logText(m_log); }
    int32_t pin(uint32_t role, const char *p)
    {
        return m_session->pinAuthenticate(role, reinterpret_cast<const unsigned char *>(p),
                                          static_cast<uint32_t>(std::strlen(p)), m_log);
    }

    TestCard m_card{"4711", "AdminPin9"};
    ScMinidriverSession *m_session = nullptr;
    _ovLogger m_log;
};

TEST_F(ScMinidriverTest, LoginEveryTimeByCardNameOrOption)
{
    struct Case {
        const char *name;
        const char *options;
        bool expected;
    } cases[] = {
        {"IDPrime MD 840", "", true},         {"idprime md 840", "", false},
        {"idprime md 840", "cardloginEVERYtime", true}, {"CryptoCard Graphite 2", "", true},
        {"Some Card", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScMinidriverSession *s = ScMinidriverSession::createNew(m_card.data(), c.name, "");
        _ovLogger log;
        log.m_options.setString(c.options);
        EXPECT_EQ(s->needsCardLoginEveryTime(log), c.expected);
        s->decRefCount();
    }
}

TEST_F(ScMinidriverTest, PinChecksReportAttemptsAndBlocking)
{
    EXPECT_EQ(pin(1, "4711"), 0);
    EXPECT_TRUE(m_session->isAuthenticated());
    EXPECT_EQ(m_session->authenticatedRole(), 1u);

    // A wrong PIN clears the authentication and reports the tries left.
    EXPECT_EQ(pin(1, "0000"), 2);
    EXPECT_FALSE(m_session->isAuthenticated());
    EXPECT_NE(text().find("Incorrect PIN."), std::string::npos);
    EXPECT_NE(text().find("numAttemptsRemaining"), std::string::npos);
    EXPECT_EQ(pin(1, "0001"), 1);
    EXPECT_EQ(pin(1, "0002"), -1);
    EXPECT_NE(text().find("PIN is already blocked because of too many incorrect attempts."), std::string::npos);
    EXPECT_EQ(pin(1, "4711"), -1) << "a blocked card stays blocked";
    EXPECT_EQ(text().find("4711"), std::string::npos) << "a PIN reached the log";

    // A fault inside the card function is an error, not a crash.
    TestCard other("1", "2");
    ScMinidriverSession *s = ScMinidriverSession::createNew(other.data(), "x", "");
    other.throwOnNextAuth = true;
    m_log.clearLog();
    EXPECT_EQ(s->pinAuthenticate(1, reinterpret_cast<const unsigned char *>("1"), 1, m_log), -2);
    EXPECT_NE(text().find("scardError"), std::string::npos);

    // Without PIN functions the session's own log says so.
    other.dropAllFunctions();
    EXPECT_EQ(s->pinAuthenticate(1, reinterpret_cast<const unsigned char *>("1"), 1, m_log), -2);
    EXPECT_NE(testsupport::logText(s->m_log).find("Must first AcquireContext."), std::string::npos);
    s->decRefCount();
}

TEST_F(ScMinidriverTest, PinSetsMapRoles)
{
    struct Case {
        const char *text;
        bool useEx;
        std::vector<uint32_t> roles;
        bool expected;
    } cases[] = {
        {"4711", true, {1}, true},
        {R"({"User":"4711","admin":"AdminPin9"})", true, {1, 2}, true},
        {R"({"5":"4711"})", true, {5}, true},
        {R"({"2":"4711"})", true, {1}, true},
        {R"({" SoAdmin ":"AdminPin9"})", true, {2}, true},
        {R"({"user":"4711","admin":"AdminPin9"})", false, {1, 2}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TestCard card("4711", "AdminPin9", 9);
        if (!c.useEx)
            card.dropAuthenticateEx();
        ScMinidriverSession *s = ScMinidriverSession::createNew(card.data(), "Card", "");
        _ovLogger log;
        log.m_verbose = true;
        EXPECT_EQ(s->multiPinAuthenticate(c.text, log), c.expected) << testsupport::logText(log);
        EXPECT_EQ(card.authRoles, c.roles);
        if (!c.useEx) {
            EXPECT_EQ(card.authUsers, (std::vector<std::u16string>{u"user", u"admin"}));
        }
        const std::string t = testsupport::logText(log);
        EXPECT_EQ(t.find("AdminPin9"), std::string::npos) << "a PIN reached the log";
        EXPECT_EQ(t.find("4711"), std::string::npos) << "a PIN reached the log";
        s->decRefCount();
    }
}

TEST_F(ScMinidriverTest, KeyBlobsConvert)
{
    // RSA blob with exponent 3 and a 512-bit modulus of 0x80..01.
    std::vector<uint8_t> blob = {6, 2, 0, 0, 0x00, 0x24, 0, 0, 'R', 'S', 'A', '1', 0x00, 0x02, 0, 0, 3, 0, 0, 0};
    std::vector<uint8_t> modLe(64, 0x11);
    modLe[0] = 0x01;
    modLe[63] = 0x80;
    blob.insert(blob.end(), modLe.begin(), modLe.end());
    DataBuffer der;
    CardKeyBlobKind kind;
    ASSERT_TRUE(cardPublicKeyBlobToDer(blob.data(), static_cast<uint32_t>(blob.size()), der, kind, m_log)) << text();
    EXPECT_EQ(kind, CardKeyBlobKind::RsaPublicKeyDer);
    // Checked by openssl: modulus big-endian, exponent 3.
    testsupport::TempDir tmp;
    testsupport::writeFileBytes(tmp.path() / "k.der", der.getData(), der.getSize());
    auto r = testsupport::runCommand("openssl rsa -RSAPublicKey_in -inform DER -in '" + (tmp.path() / "k.der").string() +
                                     "' -noout -text 2>&1");
    EXPECT_NE(r.out.find("Exponent: 3 (0x3)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("00:80:11:11"), std::string::npos) << r.out;

    // EC blobs: the magic names the curve and fixes the coordinate size.
    struct Case {
        const char *magic;
        uint32_t coord;
        uint32_t len;
        bool ok;
        const char *text;
    } cases[] = {
        {"ECS1", 32, 8 + 64, true, "ecdsa_p256"}, {"ECK3", 48, 8 + 96, true, "ecdhe_p384"},
        {"ECS5", 66, 8 + 132, true, "ecdsa_p521"}, {"ECS1", 32, 8 + 96, false, "unexpected key data len"},
        {"XYZ1", 32, 8 + 64, false, "unknown key type"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.magic);
        std::vector<uint8_t> b(c.len, 0x5A);
        std::memcpy(b.data(), c.magic, 4);
        b[4] = static_cast<uint8_t>(c.coord);
        b[5] = b[6] = b[7] = 0;
        m_log.clearLog();
        EXPECT_EQ(cardPublicKeyBlobToDer(b.data(), c.len, der, kind, m_log), c.ok);
        EXPECT_NE(text().find(c.text), std::string::npos) << text();
        if (c.ok) {
            EXPECT_EQ(kind, CardKeyBlobKind::EcPoint);
            ASSERT_EQ(der.getSize(), 1 + 2 * c.coord);
            EXPECT_EQ(der.getData()[0], 0x04);
        }
    }
    EXPECT_FALSE(cardPublicKeyBlobToDer(nullptr, 0, der, kind, m_log));
}

TEST_F(ScMinidriverTest, ContainerKeysComeFromTheCard)
{
    _ovPublicKey sig, kex;
    ASSERT_TRUE(m_session->getContainerKeys(2, sig, kex, m_log)) << text();
    EXPECT_TRUE(sig.isEcc());
    EXPECT_EQ(sig.getKeySizeBits(), 256);
    EXPECT_EQ(kex.getKeySizeBits(), 384);
    ASSERT_TRUE(m_session->getContainerKeys(0, sig, kex, m_log));
    EXPECT_TRUE(sig.isRsa());
    EXPECT_TRUE(kex.isEmpty());
    EXPECT_FALSE(m_session->getContainerKeys(7, sig, kex, m_log));
    EXPECT_NE(text().find("scardError"), std::string::npos);
}

TEST_F(ScMinidriverTest, SignaturesAndSigningInfo)
{
    ASSERT_EQ(pin(1, "4711"), 0);
    const std::string msg = "card signing message";
    DataBuffer data, sig;
    data.append(msg.data(), static_cast<uint32_t>(msg.size()));
    std::string lines;
    auto line = [&](const std::string &pub, const char *scheme, const char *hash) {
        lines += pub + " " + scheme + " " + hash + " " + testsupport::toHex(msg.data(), msg.size()) + " " +
                 testsupport::toHex(sig.getData(), sig.getSize()) + "\n";
    };

    // RSA, PKCS#1 v1.5: the session hashes, the card pads with the DigestInfo of aiHashAlg.
    m_session->setRsaPaddingScheme("PKCS");
    m_session->setRsaPaddingHash("sha256");
    ASSERT_TRUE(m_session->scSignData(0, "sig", "sha256", data, sig, m_log)) << text();
    EXPECT_EQ(m_card.lastSign.dwKeySpec, kAtSignature);
    EXPECT_EQ(m_card.lastSign.aiHashAlg, kCalgSha256);
    EXPECT_EQ(m_card.lastSign.dwPaddingType, kCardPaddingPkcs1);
    EXPECT_EQ(m_card.lastSign.cbData, 32u);
    line(g_keys->pub("rsa"), "pkcs1", "sha256");

    m_session->setRsaPaddingScheme("pss");
    m_session->setRsaPaddingHash("SHA384");
    ASSERT_TRUE(m_session->scSignData(0, "sig", "sha384", data, sig, m_log)) << text();
    EXPECT_EQ(m_card.lastSign.aiHashAlg, kCalgSha384);
    EXPECT_EQ(m_card.lastSign.dwPaddingType, kCardPaddingPss);
    line(g_keys->pub("rsa"), "pss", "sha384");

    // Only an exchange key in container 1: it signs although "sig" was asked for.
    m_session->setRsaPaddingScheme("PKCS");
    m_session->setRsaPaddingHash("sha1");
    m_log.clearLog();
    ASSERT_TRUE(m_session->scSignData(1, "sig", "sha1", data, sig, m_log)) << text();
    EXPECT_EQ(m_card.lastSign.dwKeySpec, kAtKeyExchange);
    EXPECT_NE(text().find("Warning: This key container has only a key-exchange key, so it will be used."),
              std::string::npos);
    line(g_keys->pub("rsa"), "pkcs1", "sha1");

    // EC: P-256 signature key, and the P-384 exchange key when "kex" is asked for.
    ASSERT_TRUE(m_session->scSignData(2, "SIG", "sha256", data, sig, m_log)) << text();
    EXPECT_EQ(m_card.lastSign.dwKeySpec, kAtEcdsaP256);
    EXPECT_EQ(m_card.lastSign.aiHashAlg, 0u);
    EXPECT_EQ(m_card.lastSign.dwPaddingType, 0u);
    line(g_keys->pub("p256"), "ecdsa-raw", "sha256");
    ASSERT_TRUE(m_session->scSignData(2, "kex", "sha384", data, sig, m_log)) << text();
    EXPECT_EQ(m_card.lastSign.dwKeySpec, kAtEcdheP384);
    line(g_keys->pub("p384"), "ecdsa-raw", "sha384");

    bool ran = false;
    auto verdicts = softhsm::verifyWithPython(lines, &ran);
    if (!ran)
        GTEST_SKIP() << "python3 with cryptography is needed to check the signatures";
    ASSERT_EQ(verdicts.size(), 5u);
    for (size_t i = 0; i < verdicts.size(); ++i)
        EXPECT_EQ(verdicts[i], "ok") << "signature " << i;
}

TEST_F(ScMinidriverTest, SigningFailures)
{
    DataBuffer data, sig;
    data.append("0123456789abcdef0123456789abcdef", 32);
    // No PIN presented: the card refuses, and the hint is given.
    EXPECT_FALSE(m_session->scSignData(0, "sig", "none", data, sig, m_log));
    EXPECT_NE(text().find("Did you forget to set the smartcard PIN?"), std::string::npos) << text();
    EXPECT_NE(text().find("Failed."), std::string::npos);

    ASSERT_EQ(pin(1, "4711"), 0);
    m_card.forceSignStatus = kScardInvalidData;
    m_log.clearLog();
    EXPECT_FALSE(m_session->scSignData(0, "sig", "none", data, sig, m_log));
    EXPECT_NE(text().find("An error occurred in the CspPadData callback function..."), std::string::npos);
    m_card.forceSignStatus = 0;

    m_log.clearLog();
    EXPECT_FALSE(m_session->scSignData(9, "sig", "none", data, sig, m_log));
    EXPECT_NE(text().find("Unable to get information about the key container."), std::string::npos);
    EXPECT_TRUE(sig.getSize() == 0);
}

TEST_F(ScMinidriverTest, RsaSignaturesWaitForTheBusyFlag)
{
    ASSERT_EQ(pin(1, "4711"), 0);
    DataBuffer data, sig;
    data.append("0123456789abcdef0123456789abcdef", 32);
    // Another signer holds the flag past the (shortened) limit: RSA gives up, EC does not wait.
    const uint32_t old = setScRsaBusyWaitLimitMs(200);
    ASSERT_TRUE(scTryTakeRsaBusyFlag());
    EXPECT_FALSE(m_session->scSignData(0, "sig", "none", data, sig, m_log));
    EXPECT_NE(text().find("Timed out in thread safety wait."), std::string::npos);
    EXPECT_EQ(m_card.signCalls, 0);
    EXPECT_TRUE(m_session->scSignData(2, "sig", "none", data, sig, m_log)) << text();
    scReleaseRsaBusyFlag();
    EXPECT_TRUE(m_session->scSignData(0, "sig", "none", data, sig, m_log)) << text();
    // The flag is free again after a signature.
    EXPECT_TRUE(scTryTakeRsaBusyFlag());
    scReleaseRsaBusyFlag();
    setScRsaBusyWaitLimitMs(old);
}

// Several threads sign with their own cards at once. RSA signatures run one at a time in the
// whole process (the busy flag), each card sees its own signature's key size and hash published
// while it signs, and every signature verifies; EC signatures run beside them.
TEST_F(ScMinidriverTest, RsaSignaturesOfManyThreadsRunOneAtATime)
{
    struct Signer {
        const char *hash;
        int hashId;
        int container;  // 0: RSA, 2: P-256
        TestCard card{"4711", "AdminPin9"};
        ScMinidriverSession *session = nullptr;
        _ovLogger log;
        std::vector<std::string> sigs;
        bool ok = true;
        int bitsSeen = -1, hashSeen = -1;
    };
    const struct {
        const char *hash;
        int hashId;
        int container;
    } plan[] = {{"sha1", kHashSha1, 0}, {"sha256", kHashSha256, 0}, {"sha384", kHashSha384, 0},
                {"sha512", kHashSha512, 0}, {"sha256", kHashSha256, 2}};
    std::vector<std::unique_ptr<Signer>> signers;
    for (const auto &p : plan) {
        auto s = std::make_unique<Signer>();
        s->hash = p.hash;
        s->hashId = p.hashId;
        s->container = p.container;
        ASSERT_TRUE(s->card.setKey(0, false, g_keys->rsa));
        ASSERT_TRUE(s->card.setKey(2, false, g_keys->p256));
        s->card.signDelayMs = 5;
        s->session = ScMinidriverSession::createNew(s->card.data(), "Test Card 1", "");
        ASSERT_NE(s->session, nullptr);
        signers.push_back(std::move(s));
    }
    const std::string msg = "threaded card message";
    DataBuffer data;
    data.append(msg.data(), static_cast<uint32_t>(msg.size()));
    TestCard::resetRsaOverlap();
    std::vector<std::thread> threads;
    for (auto &sp : signers) {
        threads.emplace_back([&data, s = sp.get()] {
            s->ok = s->session->pinAuthenticate(kScPinUser, reinterpret_cast<const unsigned char *>("4711"), 4,
                                                s->log) == 0;
            s->session->setRsaPaddingScheme("PKCS");
            s->session->setRsaPaddingHash(s->hash);
            for (int round = 0; round < 4 && s->ok; ++round) {
                DataBuffer sig;
                s->ok = s->session->scSignData(s->container, "sig", s->hash, data, sig, s->log);
                s->sigs.push_back(testsupport::toHex(sig.getData(), sig.getSize()));
                if (s->container == 0) {
                    s->bitsSeen = s->card.publishedKeyBits;
                    s->hashSeen = s->card.publishedHashId;
                }
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(TestCard::maxRsaOverlap(), 1);
    EXPECT_EQ(scRsaSigningState().keyBits, 0) << "the published key size is cleared after each signature";
    std::string lines;
    for (auto &s : signers) {
        SCOPED_TRACE(std::string(s->hash) + " container " + std::to_string(s->container));
        EXPECT_TRUE(s->ok) << testsupport::logText(s->log);
        EXPECT_EQ(s->card.signCalls, 4);
        if (s->container == 0) {
            EXPECT_EQ(s->bitsSeen, 2048);
            EXPECT_EQ(s->hashSeen, s->hashId);
        }
        for (const std::string &sig : s->sigs)
            lines += g_keys->pub(s->container == 0 ? "rsa" : "p256") + " " +
                     (s->container == 0 ? "pkcs1 " : "ecdsa-raw ") + s->hash + " " +
                     testsupport::toHex(msg.data(), msg.size()) + " " + sig + "\n";
        s->session->decRefCount();
    }
    bool ran = false;
    auto verdicts = softhsm::verifyWithPython(lines, &ran);
    if (!ran)
        GTEST_SKIP() << "python3 with cryptography is needed to check the signatures";
    ASSERT_EQ(verdicts.size(), signers.size() * 4);
    for (size_t i = 0; i < verdicts.size(); ++i)
        EXPECT_EQ(verdicts[i], "ok") << "signature " << i;
}

}  // namespace
