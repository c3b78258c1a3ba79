// The RSA object: software signing checked by python, byte order, key import, and the router's
// device routes (card, token, system store) on a certificate whose key stays on a device.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "crypto/cipher/_ovSymSettings.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "pki/Certificate.h"
#include "pki/ClsCert.h"
#include "pki/ClsPrivateKey.h"
#include "pki/ClsRsa.h"
#include "pki/windows/Pkcs11Session.h"
#include "pki/windows/ScMinidriverSession.h"
#include "support/SoftHsm.h"
#include "support/TestCard.h"
#include "support/TestSupport.h"

namespace {

constexpr const char *kToken = "orvane-router";
constexpr const char *kUserPin = "246810";

struct RouterFixture {
    softhsm::Store &store = softhsm::Store::shared();
    bool ok = false;
    std::string keyPem, certPem, ecPem;
    RouterFixture()
    {
        if (!store.ok() || !store.initToken(kToken, "13579", kUserPin) ||
            !store.makeAndImportKey(kToken, kUserPin, "rsa2048", "router-rsa", "0a"))
            return;
        const auto cert = store.dir() / "router-rsa.crt";
        if (testsupport::runCommand("openssl req -new -x509 -key '" + store.keyPem("router-rsa").string() +
                                    "' -subj /CN=router -days 2 -out '" + cert.string() + "' 2>/dev/null")
                .exitCode)
            return;
        const auto ec = store.dir() / "router-ec.pem";
        if (testsupport::runCommand("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out '" +
                                    ec.string() + "' 2>/dev/null")
                .exitCode)
            return;
        auto read = [](const std::filesystem::path &p) {
            auto b = testsupport::readFileBytes(p);
            return std::string(b.begin(), b.end());
        };
        keyPem = read(store.keyPem("router-rsa"));
        certPem = read(cert);
        ecPem = read(ec);
        ok = true;
    }
};

RouterFixture *g_fx = nullptr;

class RsaRouterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { g_fx = new RouterFixture(); }
    static void TearDownTestSuite()
    {
        delete g_fx;
        g_fx = nullptr;
    }
    void SetUp() override
    {
        if (!g_fx->ok)
            GTEST_SKIP() << "softhsm2 and openssl are needed for the router's keys";
        m_rsa = ClsRsa::create();
        ASSERT_NE(m_rsa, nullptr);
    }
    void TearDown() override
    {
        if (m_rsa)
            m_rsa->decRefCount();
    }
    // A key object loaded from the DER that openssl makes of the PEM.
    ClsPrivateKey *privateKey(const std::string &pem)
    {
        ClsPrivateKey *k = ClsPrivateKey::create();
        if (k && !loadFromPem(*k, pem)) {
            k->decRefCount();
            k = nullptr;
        }
        return k;
    }
    bool loadFromPem(ClsPrivateKey &k, const std::string &pem)
    {
        testsupport::TempDir tmp;
        testsupport::writeFileBytes(tmp.path() / "k.pem", pem.data(), pem.size());
        auto r = testsupport::runCommand("openssl pkey -in '" + (tmp.path() / "k.pem").string() + "' -outform DER");
        if (r.exitCode)
            return false;
        DataBuffer der;
        der.append(r.out.data(), static_cast<uint32_t>(r.out.size()));
        return k.loadAnyDer(der, m_log);
    }
    std::string text() { return testsupport::logText(m_log); }
    // A logged-in session on the router's token through the module, its key attached to the
    // certificate; null when a step fails.
    Pkcs11Session *openTokenKey(const std::string &module, Certificate &cert)
    {
        Pkcs11Session *token = Pkcs11Session::createNew();
        token->setSharedLibPath(module.c_str());
        CK_OBJECT_HANDLE handle = 0;
        int type = 0;
        uint32_t sigLen = 0;
        const unsigned char id = 0x0a;
        // The module hands out private-key handles only to a logged-in session.
        if (!token->initializeModule(m_log) || !token->openSessionOnToken(kToken, m_log) ||
            !token->pkcs11Login(1, kUserPin, false, m_log) ||
            !token->findPrivateKeyById(&id, 1, handle, type, sigLen, m_log)) {
            token->decRefCount();
            return nullptr;
        }
        cert.setPkcs11Key(token, handle, type, sigLen);
        return token;
    }
    // The router's certificate holding both device keys: the router's key in the caller's card
    // (slot 0) and on the token. Null when a step fails, the reason in the log.
    Certificate *deviceCertificate(TestCard &card, Pkcs11Session *&token)
    {
        Certificate *cert = certCreateFromText(g_fx->certPem.c_str(), static_cast<uint32_t>(g_fx->certPem.size()),
                                               nullptr, m_log);
        if (!cert)
            return nullptr;
        cert->setSmartCardPin(kUserPin);
        if (card.setKey(0, false, g_fx->keyPem)) {
            ScMinidriverSession *cardSession = ScMinidriverSession::createNew(card.data(), "Test Card", "");
            cert->setScMinidriverKey(cardSession, 0, false);
            cardSession->decRefCount();
            token = openTokenKey(softhsm::modulePath(), *cert);
            if (token)
                return cert;
        }
        cert->setScMinidriverKey(nullptr, 0, false);
        cert->decRefCount();
        return nullptr;
    }

    // Drops the certificate's device keys, then the certificate, its public object and the token.
    static void release(Certificate *cert, ClsCert *clsCert, Pkcs11Session *token)
    {
        clsCert->decRefCount();
        cert->setPkcs11Key(nullptr, 0, 0, 0);
        cert->setScMinidriverKey(nullptr, 0, false);
        cert->decRefCount();
        token->decRefCount();
    }
    // One verdict per line from python; false (no verdicts) when python cannot check.
    static bool verifyLines(const std::string &lines, std::vector<std::string> &verdicts)
    {
        bool ran = false;
        verdicts = softhsm::verifyWithPython(lines, &ran);
        return ran;
    }

    ClsRsa *m_rsa = nullptr;
    _ovLogger m_log;
};

TEST_F(RsaRouterTest, SoftwareSignatureAndByteOrder)
{
    DataBuffer data, sig, before;
    data.append("router message", 14);
    sig.append("keep", 4);
    EXPECT_FALSE(m_rsa->signBytes("sha256", data, sig, m_log));
    EXPECT_NE(text().find("No signature key."), std::string::npos);
    EXPECT_EQ(sig.getSize(), 4u) << "the buffer is left as it was";

    ClsPrivateKey *key = privateKey(g_fx->keyPem);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(m_rsa->ImportPrivateKeyObj(*key)) << testsupport::logText(m_rsa->m_log);
    key->decRefCount();
    sig.clear();
    ASSERT_TRUE(m_rsa->signBytes("sha256", data, sig, m_log)) << text();
    ASSERT_EQ(sig.getSize(), 256u);
    std::string lines = g_fx->store.publicPem("router-rsa").string() + " pkcs1 sha256 " +
                        testsupport::toHex(data.getData(), data.getSize()) + " " +
                        testsupport::toHex(sig.getData(), sig.getSize()) + "\n";
    m_rsa->setPss(true);
    DataBuffer pss;
    ASSERT_TRUE(m_rsa->signBytes("sha384", data, pss, m_log)) << text();
    lines += g_fx->store.publicPem("router-rsa").string() + " pss sha384 " +
             testsupport::toHex(data.getData(), data.getSize()) + " " + testsupport::toHex(pss.getData(), pss.getSize()) +
             "\n";
    m_rsa->setPss(false);

    // Little-endian output is the same signature reversed (PKCS#1 v1.5 is deterministic).
    m_rsa->setLittleEndian(true);
    DataBuffer le;
    ASSERT_TRUE(m_rsa->signBytes("sha256", data, le, m_log));
    ASSERT_EQ(le.getSize(), sig.getSize());
    le.reverseBytes();
    EXPECT_EQ(testsupport::toHex(le.getData(), le.getSize()), testsupport::toHex(sig.getData(), sig.getSize()));

    // An EC key is refused and the RSA key stays.
    ClsPrivateKey *ec = privateKey(g_fx->ecPem);
    ASSERT_NE(ec, nullptr);
    EXPECT_FALSE(m_rsa->ImportPrivateKeyObj(*ec));
    EXPECT_NE(testsupport::logText(m_rsa->m_log).find("Was not an RSA key."), std::string::npos);
    ec->decRefCount();
    m_rsa->setLittleEndian(false);
    DataBuffer again;
    ASSERT_TRUE(m_rsa->signBytes("sha256", data, again, m_log));
    EXPECT_EQ(testsupport::toHex(again.getData(), again.getSize()), testsupport::toHex(sig.getData(), sig.getSize()));

    std::vector<std::string> verdicts;
    if (!verifyLines(lines, verdicts))
        GTEST_SKIP() << "python3 with cryptography is needed to check the signatures";
    EXPECT_EQ(verdicts, (std::vector<std::string>{"ok", "ok"}));
}

// A certificate whose key sits on a card or a token gives no key DER: the caller is told the
// key stays on its device, and which session will use it (the card's first).
TEST_F(RsaRouterTest, KeyOnADeviceIsNotExported)
{
    TestCard card("999999", "admin");
    Pkcs11Session *token = nullptr;
    Certificate *cert = deviceCertificate(card, token);
    ASSERT_NE(cert, nullptr) << text();
    for (const char *line : {"Will use the existing ScMinidriver session for private key operations.",
                             "Will use the existing PKCS11 session for private key operations."}) {
        SCOPED_TRACE(line);
        DataBuffer der;
        bool onDevice = false;
        m_log.clearLog();
        EXPECT_FALSE(cert->certGetPrivateKeyAsDER(der, onDevice, m_log));
        EXPECT_TRUE(onDevice);
        EXPECT_EQ(der.getSize(), 0u);
        EXPECT_NE(text().find(line), std::string::npos) << text();
        cert->setScMinidriverKey(nullptr, 0, false);
    }
    cert->setPkcs11Key(nullptr, 0, 0, 0);
    cert->decRefCount();
    token->decRefCount();
}

TEST_F(RsaRouterTest, DeviceRoutesInOrder)
{
    // The card holds the same key; its PIN differs from the token's, so the card route fails
    // on its PIN unless it is skipped.
    TestCard card("999999", "admin");
    Pkcs11Session *token = nullptr;
    Certificate *cert = deviceCertificate(card, token);
    ASSERT_NE(cert, nullptr) << text();

    ClsCert *clsCert = ClsCert::createFromCert(cert, m_log);
    ASSERT_NE(clsCert, nullptr);
    m_rsa->setSigningCert(clsCert);

    DataBuffer data, sig;
    data.append("device route", 12);
    m_log.m_verbose = true;
    // Card first: wrong PIN there, so the token signs.
    ASSERT_TRUE(m_rsa->signBytes("sha256", data, sig, m_log)) << text();
    EXPECT_NE(text().find("Failed to sign using ScMinidriver session."), std::string::npos);
    EXPECT_NE(text().find("Already PIN authenticated with the smart card."), std::string::npos);
    EXPECT_NE(text().find("BigEndian"), std::string::npos);
    EXPECT_EQ(card.signCalls, 1);
    std::string lines = g_fx->store.publicPem("router-rsa").string() + " pkcs1 sha256 " +
                        testsupport::toHex(data.getData(), data.getSize()) + " " +
                        testsupport::toHex(sig.getData(), sig.getSize()) + "\n";

    // With the card skipped the token signs at once.
    m_log.clearLog();
    m_log.m_options.setString("NoScMinidriver");
    ASSERT_TRUE(m_rsa->signBytes("sha256", data, sig, m_log)) << text();
    EXPECT_EQ(card.signCalls, 1);
    EXPECT_EQ(text().find("rsa_scMinidriver_sign"), std::string::npos);

    // Both device routes off: the system store is tried and ends the attempt, without byteOrder.
    m_log.clearLog();
    m_log.m_options.setString("NoScMinidriver,NoPkcs11");
    EXPECT_FALSE(m_rsa->signBytes("sha256", data, sig, m_log));
    EXPECT_NE(text().find("Failed to sign using CNG/Crypto API."), std::string::npos);
    EXPECT_EQ(text().find("byteOrder"), std::string::npos);

    // The card with its right PIN signs first.
    cert->setSmartCardPin("999999");
    m_log.clearLog();
    m_log.m_options.clear();
    ASSERT_TRUE(m_rsa->signBytes("sha256", data, sig, m_log)) << text();
    EXPECT_EQ(card.signCalls, 2);
    lines += g_fx->store.publicPem("router-rsa").string() + " pkcs1 sha256 " +
             testsupport::toHex(data.getData(), data.getSize()) + " " + testsupport::toHex(sig.getData(), sig.getSize()) +
             "\n";

    m_rsa->setSigningCert(nullptr);
    release(cert, clsCert, token);

    std::vector<std::string> verdicts;
    if (!verifyLines(lines, verdicts))
        GTEST_SKIP() << "python3 with cryptography is needed to check the signatures";
    EXPECT_EQ(verdicts, (std::vector<std::string>{"ok", "ok"}));
}

// The token answers CKR_USER_NOT_LOGGED_IN although the session believes it is logged in (the
// test module scripts the answer): the router logs in again and signs once more, or gives up
// when that login fails.
TEST_F(RsaRouterTest, TokenLoginIsRetriedOnce)
{
    const std::string shim = softhsm::shimModulePath();
    ASSERT_FALSE(shim.empty()) << "the test token module was not built";
    Certificate *cert = certCreateFromText(g_fx->certPem.c_str(), static_cast<uint32_t>(g_fx->certPem.size()),
                                           nullptr, m_log);
    ASSERT_NE(cert, nullptr);
    Pkcs11Session *token = openTokenKey(shim, *cert);
    ASSERT_NE(token, nullptr) << text();
    cert->setSmartCardPin(kUserPin);
    ClsCert *clsCert = ClsCert::createFromCert(cert, m_log);
    ASSERT_NE(clsCert, nullptr);
    m_rsa->setSigningCert(clsCert);
    DataBuffer data, sig;
    data.append("retry", 5);

    m_log.clearLog();
    ASSERT_TRUE(softhsm::shimFailNext("C_SignInit", kCkrUserNotLoggedIn));
    ASSERT_TRUE(m_rsa->signBytes("sha256", data, sig, m_log)) << text();
    EXPECT_NE(text().find("CKR_USER_NOT_LOGGED_IN"), std::string::npos);
    EXPECT_NE(text().find("retryLogin"), std::string::npos);
    EXPECT_NE(text().find("Login retry succeeded.  Trying to sign again."), std::string::npos) << text();
    EXPECT_TRUE(token->isUserLoggedIn());
    const std::string line = g_fx->store.publicPem("router-rsa").string() + " pkcs1 sha256 " +
                             testsupport::toHex(data.getData(), data.getSize()) + " " +
                             testsupport::toHex(sig.getData(), sig.getSize()) + "\n";

    // The login of the retry is refused: no second signing attempt, the system store ends it.
    m_log.clearLog();
    ASSERT_TRUE(softhsm::shimFailNext("C_SignInit", kCkrUserNotLoggedIn));
    ASSERT_TRUE(softhsm::shimFailNext("C_Login", 0xA0));  // CKR_PIN_INCORRECT
    EXPECT_FALSE(m_rsa->signBytes("sha256", data, sig, m_log));
    EXPECT_NE(text().find("CKR_PIN_INCORRECT"), std::string::npos) << text();
    EXPECT_NE(text().find("Login retry failed."), std::string::npos);
    EXPECT_NE(text().find("Failed to sign using the PKCS11 session."), std::string::npos);
    EXPECT_NE(text().find("Failed to sign using CNG/Crypto API."), std::string::npos);
    EXPECT_EQ(text().find(kUserPin), std::string::npos) << "a PIN reached the log";

    // Without a PIN there is nothing to retry with.
    m_log.clearLog();
    cert->setSmartCardPin("");
    ASSERT_TRUE(softhsm::shimFailNext("C_SignInit", kCkrUserNotLoggedIn));
    EXPECT_FALSE(m_rsa->signBytes("sha256", data, sig, m_log));
    EXPECT_EQ(text().find("retryLogin"), std::string::npos) << text();
    softhsm::shimFailNext(nullptr, 0);

    m_rsa->setSigningCert(nullptr);
    release(cert, clsCert, token);

    std::vector<std::string> verdicts;
    if (!verifyLines(line, verdicts))
        GTEST_SKIP() << "python3 with cryptography is needed to check the signature";
    EXPECT_EQ(verdicts, (std::vector<std::string>{"ok"}));
}

// Threads whose RSA objects share one certificate sign through its card and through its token at
// once. Each route holds its session from the PIN step to the signature, so no thread's padding
// reaches another's signature and the token never sees two sign operations on its session;
// every signature verifies.
TEST_F(RsaRouterTest, ThreadsShareTheDeviceSessions)
{
    TestCard card(kUserPin, "admin");
    card.signDelayMs = 2;
    Pkcs11Session *token = nullptr;
    Certificate *cert = deviceCertificate(card, token);
    ASSERT_NE(cert, nullptr) << text();
    ClsCert *clsCert = ClsCert::createFromCert(cert, m_log);
    ASSERT_NE(clsCert, nullptr);

    struct Worker {
        ClsRsa *rsa = ClsRsa::create();
        _ovLogger log;
        bool pss = false;
        const char *hash = "sha256";
        std::vector<std::string> sigs;
        bool ok = true;
        ~Worker() { rsa->decRefCount(); }
    };
    const std::string message = "shared device";
    DataBuffer data;
    data.append(message.data(), static_cast<uint32_t>(message.size()));
    std::string lines;
    constexpr int kRounds = 3;
    for (const char *options : {"", "NoScMinidriver"}) {
        SCOPED_TRACE(*options ? options : "card");
        const int cardSigns = card.signCalls;
        std::vector<std::unique_ptr<Worker>> workers;
        for (int i = 0; i < 4; ++i) {
            auto w = std::make_unique<Worker>();
            w->pss = i % 2 == 1;
            w->hash = i < 2 ? "sha256" : "sha384";
            w->log.m_options.setString(options);
            w->rsa->setPss(w->pss);
            w->rsa->setSigningCert(clsCert);
            workers.push_back(std::move(w));
        }
        std::vector<std::thread> threads;
        for (auto &wp : workers) {
            threads.emplace_back([&data, w = wp.get()] {
                for (int r = 0; r < kRounds && w->ok; ++r) {
                    DataBuffer sig;
                    w->ok = w->rsa->signBytes(w->hash, data, sig, w->log);
                    w->sigs.push_back(testsupport::toHex(sig.getData(), sig.getSize()));
                }
            });
        }
        for (auto &t : threads)
            t.join();
        for (auto &w : workers) {
            EXPECT_TRUE(w->ok) << testsupport::logText(w->log);
            EXPECT_EQ(testsupport::logText(w->log).find("Failed to sign"), std::string::npos)
                << testsupport::logText(w->log);
            for (const std::string &sig : w->sigs)
                lines += g_fx->store.publicPem("router-rsa").string() + (w->pss ? " pss " : " pkcs1 ") + w->hash +
                         " " + testsupport::toHex(data.getData(), data.getSize()) + " " + sig + "\n";
            w->rsa->setSigningCert(nullptr);
        }
        EXPECT_EQ(card.signCalls - cardSigns, *options ? 0 : 4 * kRounds);
    }
    release(cert, clsCert, token);

    std::vector<std::string> verdicts;
    if (!verifyLines(lines, verdicts))
        GTEST_SKIP() << "python3 with cryptography is needed to check the signatures";
    ASSERT_EQ(verdicts.size(), 2u * 4 * kRounds);
    for (size_t i = 0; i < verdicts.size(); ++i)
        EXPECT_EQ(verdicts[i], "ok") << "signature " << i;
}

TEST(PemEncryptionAlgorithm, NamesMapToCipherParameters)
{
    struct Case {
        const char *name;
        int cipher, bits, iv;
    } cases[] = {
        {" AES192 ", cipher::kAlgAes, 192, 16}, {"aes128", cipher::kAlgAes, 128, 16},
        {"Aes256", cipher::kAlgAes, 256, 16},   {"des3", cipher::kAlgDes, 192, 8},
        {"3des", cipher::kAlgDes, 192, 8},      {"", cipher::kAlgDes, 192, 8},
        {"blowfish", cipher::kAlgDes, 192, 8},  {"aes-128-cbc", cipher::kAlgDes, 192, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PemCipherParams p = pemEncryptionAlgorithmParams(c.name);
        EXPECT_EQ(p.cipherId, c.cipher);
        EXPECT_EQ(p.keyBits, c.bits);
        EXPECT_EQ(p.ivLength, c.iv);
    }
}

}  // namespace
