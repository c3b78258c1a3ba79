// Token signing against the software HSM: module loading, logins (plain and JSON PIN sets),
// RSA PKCS#1 v1.5 / PSS and ECDSA signatures checked by python's cryptography, and the error
// names the session logs.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "crypto/hash/HashRegistry.h"
#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "pki/windows/Pkcs11Session.h"
#include "support/SoftHsm.h"
#include "support/TestSupport.h"

namespace {

constexpr const char *kToken = "orvane-a";
constexpr const char *kSoPin = "864209";
constexpr const char *kUserPin = "735190";

softhsm::Store *g_store = nullptr;

class Pkcs11SessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_store = &softhsm::Store::shared();
        if (!g_store->ok())
            return;
        bool ok = g_store->initToken(kToken, kSoPin, kUserPin) &&
                  g_store->makeAndImportKey(kToken, kUserPin, "rsa2048", "rsa", "01") &&
                  g_store->makeAndImportKey(kToken, kUserPin, "p256", "p256", "02");
        if (!ok)
            g_store = nullptr;
    }

    void SetUp() override
    {
        if (!g_store || !g_store->ok())
            GTEST_SKIP() << "the software HSM (softhsm2, openssl) is not installed";
        m_session = Pkcs11Session::createNew();
        ASSERT_NE(m_session, nullptr);
        m_session->setSharedLibPath(softhsm::modulePath().c_str());
    }
    void TearDown() override
    {
        if (m_session)
            m_session->decRefCount();
    }

    // Initialised module and an open session on the token.
    void open(const char *label = kToken)
    {
        ASSERT_TRUE(m_session->initializeModule(m_log)) << testsupport::logText(m_log);
        ASSERT_TRUE(m_session->openSessionOnToken(label, m_log)) << testsupport::logText(m_log);
    }
    std::string text() { return testsupport::logText(m_log); }

    Pkcs11Session *m_session = nullptr;
    _ovLogger m_log;
};

TEST_F(Pkcs11SessionTest, ReturnValueNamesAreTheStandardOnes)
{
    // The standard's own header, read as text, is the reference for names and values.
    std::ifstream in("/usr/include/nss/pkcs11t.h");
    if (!in)
        GTEST_SKIP() << "no reference header /usr/include/nss/pkcs11t.h";
    std::regex def(R"(#define\s+(CKR_\w+)\s+0x([0-9A-Fa-f]+)UL)");
    std::string line;
    int compared = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, def) || m[1] == "CKR_VENDOR_DEFINED")
            continue;
        const CK_RV rv = std::stoul(m[2].str(), nullptr, 16);
        const char *ours = pkcs11ReturnValueName(rv);
        EXPECT_STREQ(ours ? ours : "(none)", m[1].str().c_str()) << std::hex << rv;
        ++compared;
    }
    EXPECT_EQ(pkcs11ReturnValueNameCount(), 97);
    EXPECT_GE(compared, 96);
    EXPECT_STREQ(pkcs11ReturnValueName(0x35), "CKR_AEAD_DECRYPT_FAILED");

    // A value outside the list is logged in hex.
    m_session->pkcs11LogReturnValue(0x1A3, m_log);
    EXPECT_NE(text().find("1a3"), std::string::npos) << text();
}

TEST_F(Pkcs11SessionTest, LoadingFailuresSayWhy)
{
    testsupport::TempDir tmp;
    const auto notElf = tmp.path() / "token.so";
    const std::string notLibrary(256, 'x');
    testsupport::writeFileBytes(notElf, notLibrary.data(), notLibrary.size());
    struct Case {
        std::string path;
        const char *expected;
    } cases[] = {
        {"", "The SharedLibPath property is not yet set."},
        {(tmp.path() / "missing.so").string(), "LoadLibraryW failed."},
        {notElf.string(), "The above error happens if you try to load a 64-bit DLL in a 32-bit app, or the reverse."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        m_log.clearLog();
        m_session->setSharedLibPath(c.path.c_str());
        EXPECT_FALSE(m_session->ensurePkcs11Module(m_log));
        EXPECT_NE(text().find(c.expected), std::string::npos) << text();
    }

    // A library without the token functions: the missing one is named.
    m_log.clearLog();
    m_session->setSharedLibPath("libm.so.6");
    ASSERT_TRUE(m_session->ensurePkcs11Module(m_log)) << text();
    EXPECT_FALSE(m_session->initializeModule(m_log));
    EXPECT_NE(text().find("Function not found"), std::string::npos) << text();
    EXPECT_NE(text().find("C_Initialize"), std::string::npos) << text();
}

TEST_F(Pkcs11SessionTest, PlainPinLogin)
{
    EXPECT_FALSE(m_session->pkcs11Login(1, kUserPin, false, m_log));
    EXPECT_NE(text().find("No PKCS11 session is open."), std::string::npos);
    open();

    EXPECT_FALSE(m_session->pkcs11Login(1, nullptr, false, m_log));
    EXPECT_NE(text().find("Null PIN."), std::string::npos);

    m_log.clearLog();
    EXPECT_FALSE(m_session->pkcs11Login(1, "000000", false, m_log));
    EXPECT_NE(text().find("C_Login failed."), std::string::npos) << text();
    EXPECT_NE(text().find("CKR_PIN_INCORRECT"), std::string::npos) << text();
    EXPECT_FALSE(m_session->isUserLoggedIn());

    // User type 5 is taken as the user.
    EXPECT_TRUE(m_session->pkcs11Login(5, kUserPin, false, m_log)) << text();
    EXPECT_TRUE(m_session->isUserLoggedIn());

    m_log.clearLog();
    EXPECT_FALSE(m_session->pkcs11Login(1, kUserPin, false, m_log));
    EXPECT_NE(text().find("User already logged in.  Must first logout."), std::string::npos);
    // Forced: the module's "already logged in" counts as success.
    EXPECT_TRUE(m_session->pkcs11Login(1, kUserPin, true, m_log));
    EXPECT_NE(text().find("C_Login -- already logged in."), std::string::npos);
    EXPECT_EQ(text().find(kUserPin), std::string::npos) << "a PIN reached the log";

    EXPECT_TRUE(m_session->CloseSession());
    EXPECT_FALSE(m_session->isUserLoggedIn());
    m_log.clearLog();
    EXPECT_FALSE(m_session->closePkcs11Session(m_log));
    EXPECT_NE(text().find("No PKCS11 session is open."), std::string::npos);
}

TEST_F(Pkcs11SessionTest, JsonPinSets)
{
    open();
    const std::string withUser = std::string("{\"so\":\"") + kSoPin + "\",\"user\":\"" + kUserPin + "\"}";
    EXPECT_TRUE(m_session->pkcs11Login(1, withUser.c_str(), false, m_log)) << text();
    EXPECT_TRUE(m_session->isUserLoggedIn());
    EXPECT_NE(text().find("PIN authentication succeeded for the role."), std::string::npos);
    EXPECT_EQ(text().find(kUserPin), std::string::npos) << "a PIN reached the log";
    EXPECT_EQ(text().find(kSoPin), std::string::npos) << "a PIN reached the log";
    m_session->CloseSession();

    // A set without a user PIN makes no login, and the session does not pretend otherwise:
    // signing then fails with the token's own answer.
    open();
    m_log.clearLog();
    const std::string soOnly = std::string("{\"so\":\"") + kSoPin + "\"}";
    EXPECT_TRUE(m_session->pkcs11Login(1, soOnly.c_str(), false, m_log)) << text();
    EXPECT_FALSE(m_session->isUserLoggedIn());
    CK_OBJECT_HANDLE key = 0;
    int type = 0;
    uint32_t sigLen = 0;
    const unsigned char id = 1;
    // Private objects are invisible without a login.
    EXPECT_FALSE(m_session->findPrivateKeyById(&id, 1, key, type, sigLen, m_log));

    // A third role's PIN is kept for a context-specific login right after C_SignInit.
    m_session->CloseSession();
    open();
    m_log.clearLog();
    const std::string withSign = std::string("{\"user\":\"") + kUserPin + "\",\"sign\":\"918273\"}";
    ASSERT_TRUE(m_session->pkcs11Login(1, withSign.c_str(), false, m_log)) << text();
    ASSERT_TRUE(m_session->findPrivateKeyById(&id, 1, key, type, sigLen, m_log)) << text();
    DataBuffer data, sig;
    data.append("0123456789abcdef0123456789abcdef", 32);
    m_session->pkcs11_sign(key, type, sigLen, false, kHashSha256, true, kHashSha256, data, sig, m_log);
    const std::string t = text();
    const size_t init = t.find("szData");
    const size_t ctx = t.find("contextSpecificPinAuth");
    ASSERT_NE(ctx, std::string::npos) << t;
    EXPECT_LT(init, ctx);
    EXPECT_NE(t.find("userType: 2"), std::string::npos) << t;
    EXPECT_EQ(t.find("918273"), std::string::npos) << "a PIN reached the log";

    // A wrong user PIN in a set fails the login.
    m_session->CloseSession();
    open();
    m_log.clearLog();
    EXPECT_FALSE(m_session->pkcs11Login(1, "{\"user\":\"111111\"}", false, m_log));
    EXPECT_NE(text().find("CKR_PIN_INCORRECT"), std::string::npos) << text();
    EXPECT_FALSE(m_session->pkcs11Login(1, "{\"user\":", false, m_log));
}

struct SignCase {
    const char *key;
    const char *scheme;
    int hashId;
    const char *hashName;
};

TEST_F(Pkcs11SessionTest, SignaturesVerifyWithPython)
{
    open();
    ASSERT_TRUE(m_session->pkcs11Login(1, kUserPin, false, m_log)) << text();
    const SignCase cases[] = {
        {"rsa", "pkcs1", kHashSha256, "sha256"}, {"rsa", "pkcs1", kHashSha1, "sha1"},
        {"rsa", "pkcs1", kHashSha384, "sha384"}, {"rsa", "pkcs1", kHashSha512, "sha512"},
        {"rsa", "pss", kHashSha256, "sha256"},   {"rsa", "pss", kHashSha384, "sha384"},
        {"rsa", "pss", kHashSha512, "sha512"},   {"p256", "ecdsa-raw", kHashSha256, "sha256"},
        {"p256", "ecdsa-raw", kHashSha384, "sha384"},
    };
    std::string lines;
    const uint32_t seed = 3115;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const SignCase &c = cases[i];
        SCOPED_TRACE(std::string(c.key) + " " + c.scheme + " " + c.hashName);
        const unsigned char id = std::string(c.key) == "rsa" ? 1 : 2;
        CK_OBJECT_HANDLE key = 0;
        int type = 0;
        uint32_t sigLen = 0;
        ASSERT_TRUE(m_session->findPrivateKeyById(&id, 1, key, type, sigLen, m_log)) << text();
        auto msg = testsupport::randomBytes(100 + i, seed + static_cast<uint32_t>(i));
        unsigned char digest[kMaxHashLength];
        hashBytes(msg.data(), static_cast<uint32_t>(msg.size()), c.hashId, digest);
        DataBuffer data, sig;
        data.append(digest, hashAlgorithmLength(c.hashId));
        const bool pss = std::string(c.scheme) == "pss";
        ASSERT_TRUE(m_session->pkcs11_sign(key, type, sigLen, pss, c.hashId, true, c.hashId, data, sig, m_log))
            << text();
        EXPECT_EQ(sig.getSize(), type == 1 ? 256u : 64u);
        lines += g_store->publicPem(c.key).string() + " " + c.scheme + " " + c.hashName + " " +
                 testsupport::toHex(msg.data(), msg.size()) + " " + testsupport::toHex(sig.getData(), sig.getSize()) +
                 "\n";
    }
    bool ran = false;
    auto verdicts = softhsm::verifyWithPython(lines, &ran);
    if (!ran)
        GTEST_SKIP() << "python3 with cryptography is needed to check the signatures";
    ASSERT_EQ(verdicts.size(), sizeof cases / sizeof cases[0]) << "seed " << seed;
    for (size_t i = 0; i < verdicts.size(); ++i)
        EXPECT_EQ(verdicts[i], "ok") << "case " << i << " seed " << seed;
}

TEST_F(Pkcs11SessionTest, SigningFailuresNameTheCause)
{
    open();
    DataBuffer data, sig;
    data.append("0123456789abcdef0123456789abcdef", 32);
    // No key handle at all.
    EXPECT_FALSE(m_session->pkcs11_sign(0, 1, 256, false, 7, true, 7, data, sig, m_log));
    EXPECT_NE(text().find("No PKCS11 private key handle."), std::string::npos);

    ASSERT_TRUE(m_session->pkcs11Login(1, kUserPin, false, m_log));
    const unsigned char missing = 0x99;
    CK_OBJECT_HANDLE key = 0;
    int type = 0;
    uint32_t sigLen = 0;
    m_log.clearLog();
    EXPECT_FALSE(m_session->findPrivateKeyById(&missing, 1, key, type, sigLen, m_log));
    EXPECT_NE(text().find("No private key with this id on the token."), std::string::npos) << text();

    // A handle the token never gave.
    m_log.clearLog();
    EXPECT_FALSE(m_session->pkcs11_sign(0x7fff1234, 1, 256, false, 7, true, 7, data, sig, m_log));
    EXPECT_NE(text().find("C_SignInit failed."), std::string::npos) << text();
    EXPECT_TRUE(text().find("CKR_OBJECT_HANDLE_INVALID") != std::string::npos ||
                text().find("CKR_KEY_HANDLE_INVALID") != std::string::npos)
        << text();
    EXPECT_TRUE(sig.getSize() == 0);

    const unsigned char id = 1;
    ASSERT_TRUE(m_session->findPrivateKeyById(&id, 1, key, type, sigLen, m_log));
    m_log.clearLog();
    EXPECT_FALSE(m_session->pkcs11_sign(key, 7, sigLen, false, 7, true, 7, data, sig, m_log));
    EXPECT_NE(text().find("PKCS11 signing not supported for this key type"), std::string::npos) << text();
    // A DigestInfo hash without an OID.
    m_log.clearLog();
    EXPECT_FALSE(m_session->pkcs11_sign(key, 1, sigLen, false, 7, true, kHashHaval, data, sig, m_log));
    EXPECT_NE(text().find("No OID available for selected hash algorithm"), std::string::npos) << text();
}

}  // namespace

namespace {

// Answers the software HSM never gives, scripted through the test module (C_SignInit is
// scripted too, so no signing operation is left open in the real token): each failing C_Sign
// names its value and, where one applies, the hint for the caller.
TEST_F(Pkcs11SessionTest, SignAnswersGiveTheirHints)
{
    const std::string shim = softhsm::shimModulePath();
    ASSERT_FALSE(shim.empty()) << "the test token module was not built";
    m_session->setSharedLibPath(shim.c_str());
    open();
    ASSERT_TRUE(m_session->pkcs11Login(1, kUserPin, false, m_log));
    const unsigned char id = 1;
    CK_OBJECT_HANDLE key = 0;
    int type = 0;
    uint32_t sigLen = 0;
    ASSERT_TRUE(m_session->findPrivateKeyById(&id, 1, key, type, sigLen, m_log)) << text();
    DataBuffer digest, sig;
    digest.append("0123456789abcdef0123456789abcdef", 32);

    struct Case {
        const char *name;
        unsigned long rv;
        bool pss;
        int hashId;
        const char *expected;  // each line the log must hold, '|' between them
        const char *absent;  // a hint that must not appear
    } cases[] = {
        {"PSS too long", 0x21, true, kHashSha256,
         "CKR_DATA_LEN_RANGE|Try using PKCSv15 padding instead of PSS|It may be that your smart card does not "
         "support RSA PSS padding.",
         "Try using SHA1"},
        {"PKCS#1 too long", 0x21, false, kHashSha256, "CKR_DATA_LEN_RANGE", "Try using PKCSv15"},
        {"function failed, SHA-256", 0x6, false, kHashSha256, "CKR_FUNCTION_FAILED|Try using SHA1 instead of SHA-256",
         "Try using PKCSv15"},
        {"function failed, SHA-1", 0x6, false, kHashSha1, "CKR_FUNCTION_FAILED", "Try using SHA1"},
        {"value outside the list", 0x1A3, false, kHashSha256, "C_Sign failed.|1a3", "Try using"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clearLog();
        ASSERT_TRUE(softhsm::shimFailNext("C_SignInit", 0));
        ASSERT_TRUE(softhsm::shimFailNext("C_Sign", c.rv));
        DataBuffer in;
        in.append(digest.getData(), c.hashId == kHashSha1 ? 20 : 32);
        EXPECT_FALSE(m_session->pkcs11_sign(key, 1, sigLen, c.pss, c.hashId, true, c.hashId, in, sig, m_log));
        std::string expected = c.expected;
        for (size_t at = 0; at <= expected.size();) {
            const size_t bar = expected.find('|', at);
            const std::string part = expected.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
            EXPECT_NE(text().find(part), std::string::npos) << part << "\n" << text();
            at = bar == std::string::npos ? expected.size() + 1 : bar + 1;
        }
        EXPECT_EQ(text().find(c.absent), std::string::npos) << text();
        EXPECT_EQ(m_session->lastReturnValue(), static_cast<CK_RV>(c.rv));
    }
    softhsm::shimFailNext(nullptr, 0);
}

// A module whose library description marks a card that wants the user PIN again once a
// signature is initialised: the stored user PIN is presented (forced) between C_SignInit and
// C_Sign. Other modules get no login there.
TEST_F(Pkcs11SessionTest, LoginAfterSignInitForCardsThatAskForIt)
{
    const std::string shim = softhsm::shimModulePath();
    ASSERT_FALSE(shim.empty()) << "the test token module was not built";
    for (const char *description : {"Portugal eID PKCS#11 Module", ""}) {
        SCOPED_TRACE(description);
        const bool asks = *description != 0;
        ASSERT_TRUE(softhsm::shimSetDescription(description));
        Pkcs11Session *s = Pkcs11Session::createNew();
        s->setSharedLibPath(shim.c_str());
        m_log.clearLog();
        ASSERT_TRUE(s->initializeModule(m_log) && s->openSessionOnToken(kToken, m_log)) << text();
        ASSERT_TRUE(s->pkcs11Login(1, kUserPin, true, m_log)) << text();
        const unsigned char id = 1;
        CK_OBJECT_HANDLE key = 0;
        int type = 0;
        uint32_t sigLen = 0;
        ASSERT_TRUE(s->findPrivateKeyById(&id, 1, key, type, sigLen, m_log)) << text();
        DataBuffer digest, sig;
        digest.append("0123456789abcdef0123456789abcdef", 32);
        softhsm::shimTakeCalls();
        m_log.clearLog();
        EXPECT_TRUE(s->pkcs11_sign(key, 1, sigLen, false, kHashSha256, true, kHashSha256, digest, sig, m_log)) << text();
        EXPECT_EQ(softhsm::shimTakeCalls(), asks ? "C_SignInit,C_Login,C_Sign" : "C_SignInit,C_Sign");
        EXPECT_EQ(text().find("PIN authenticating after the signing operation has been initialized...") !=
                      std::string::npos,
                  asks)
            << text();
        EXPECT_EQ(sig.getSize(), sigLen);
        EXPECT_EQ(text().find(kUserPin), std::string::npos) << "a PIN reached the log";
        s->decRefCount();
    }
    softhsm::shimSetDescription("");
}

}  // namespace
