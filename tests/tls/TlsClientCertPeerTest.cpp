// Client-certificate authentication against `openssl s_server -Verify 1`: the client's chain
// and CertificateVerify signed by a software key, a software-HSM key and the test card, RSA and
// ECDSA, TLS 1.2 (a client chain never offers TLS 1.3) and TLS 1.0; a server that allows only
// SHA-1; a TLS 1.3 request answered without a chain; and a chain whose key is missing. Each server names the client it authenticated on
// its status page.
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "pki/CertChain.h"
#include "pki/Certificate.h"
#include "pki/KeyText.h"
#include "pki/platform/CertStoreFolders.h"
#include "pki/platform/SystemStoreApi.h"
#include "pki/windows/Pkcs11Session.h"
#include "pki/windows/ScMinidriverSession.h"
#include "support/ChildProcess.h"
#include "support/NginxServer.h"
#include "support/SoftHsm.h"
#include "support/TestCard.h"
#include "tls/SChannelOrvane.h"
#include "tls/TlsConstants.h"
#include "tls/TlsPeerConnection.h"
#include "tls/TlsTestUtil.h"

using namespace tlstest;

namespace {

constexpr const char *kToken = "orvane-tls";
constexpr const char *kTokenPin = "531975";
constexpr const char *kCardPin = "8642";

std::string readText(const std::filesystem::path &p)
{
    auto b = testsupport::readFileBytes(p);
    return std::string(b.begin(), b.end());
}

// The CA, the server certificate, client keys and their certificates, and the servers.
class Pki {
public:
    bool make()
    {
        if (!testsupport::haveProgram("openssl"))
            return false;
        auto run = [&](const std::string &cmd) { return testsupport::runCommand(cmd + " 2>/dev/null").exitCode == 0; };
        const std::string d = dir().string();
        if (!run("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=orvane-ca -days 2 -keyout " + d +
                 "/ca.key -out " + d + "/ca.pem") ||
            !run("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 2 -keyout " + d +
                 "/srv.key -out " + d + "/srv.pem"))
            return false;
        for (auto [name, args] : {std::pair<std::string, std::string>{"rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048"},
                                  {"p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256"},
                                  {"p384", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384"},
                                  {"p521", "-algorithm EC -pkeyopt ec_paramgen_curve:P-521"}}) {
            if (!run("openssl genpkey " + args + " -out " + d + "/" + name + ".key") || !certify(name, d + "/" + name + ".key"))
                return false;
        }
        softhsm::Store &hsm = softhsm::Store::shared();
        if (hsm.ok() && hsm.initToken(kToken, "97531", kTokenPin) &&
            hsm.makeAndImportKey(kToken, kTokenPin, "rsa2048", "tls-hsm-rsa", "21") &&
            hsm.makeAndImportKey(kToken, kTokenPin, "p256", "tls-hsm-p256", "22") &&
            certify("tls-hsm-rsa", hsm.keyPem("tls-hsm-rsa").string()) &&
            certify("tls-hsm-p256", hsm.keyPem("tls-hsm-p256").string()))
            m_haveHsm = true;
        return true;
    }
    std::filesystem::path dir() const { return m_dir.path(); }
    bool haveHsm() const { return m_haveHsm; }
    std::string cert(const std::string &name) const { return readText(dir() / (name + ".pem")); }
    std::string key(const std::string &name) const { return readText(dir() / (name + ".key")); }

private:
    // A client certificate for the key, issued by the CA, subject CN=name.
    bool certify(const std::string &name, const std::string &keyPath)
    {
        const std::string d = dir().string();
        return testsupport::runCommand("openssl req -new -key '" + keyPath + "' -subj /CN=" + name + " -out " + d + "/" +
                                       name + ".csr 2>/dev/null && openssl x509 -req -in " + d + "/" + name +
                                       ".csr -CA " + d + "/ca.pem -CAkey " + d + "/ca.key -CAcreateserial -days 2 -out " +
                                       d + "/" + name + ".pem 2>/dev/null")
                   .exitCode == 0;
    }
    testsupport::TempDir m_dir;
    bool m_haveHsm = false;
};

class Server {
public:
    // require: -Verify (a client certificate is required) rather than -verify (asked for only).
    bool start(const Pki &pki, const std::vector<std::string> &extra, bool require = true)
    {
        m_port = testsupport::freeLoopbackPort();
        const std::string d = pki.dir().string();
        std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(m_port),
                                         "-cert", d + "/srv.pem", "-key", d + "/srv.key", require ? "-Verify" : "-verify", "1", "-CAfile",
                                         d + "/ca.pem", "-verify_return_error", "-www", "-no_ticket"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return m_port && testsupport::startListening(m_child, argv, m_port, m_out.path() / "out.txt");
    }
    uint32_t port() const { return m_port; }

private:
    testsupport::TempDir m_out;
    testsupport::ChildProcess m_child;
    uint32_t m_port = 0;
};

Pki *g_pki = nullptr;
Server *g_modern = nullptr;  // TLS 1.2 and 1.3
Server *g_tls10 = nullptr;  // TLS 1.0 only
Server *g_sha1 = nullptr;  // TLS 1.2, asks for RSA with SHA-1 only
Server *g_tls13 = nullptr;  // TLS 1.3 only, asks for a certificate without requiring one

struct Connection : PeerConnection {
    // The client chain: one certificate, its key set up by the caller.
    void useCert(Certificate *cert)
    {
        CertChain *chain = CertChain::createNew();
        chain->appendCert(cert, log);
        CertChainHolder *holder = CertChainHolder::createNew(chain);
        chain->decRefCount();
        settings.setClientCertChain(holder);
        holder->decRefCount();
    }
    // The body of the last handshake message of the type in the transcript; empty when none.
    Bytes lastMessageBody(uint8_t type)
    {
        const DataBuffer &t = channel.engine().transcript();
        Bytes body;
        uint32_t i = 0;
        while (i + 4 <= t.getSize()) {
            const unsigned char *p = t.getData() + i;
            const uint32_t len = uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
            if (i + 4 + len > t.getSize())
                break;
            if (p[0] == type)
                body.assign(p + 4, p + 4 + len);
            i += 4 + len;
        }
        return body;
    }
    // The first two body bytes of our CertificateVerify (TLS 1.2).
    Bytes certVerifyAlgorithm()
    {
        Bytes b = lastMessageBody(tls::kHsCertificateVerify);
        return b.size() >= 2 ? Bytes{b[0], b[1]} : Bytes{};
    }
};

Certificate *loadCert(const std::string &pem, LogBase &log)
{
    return certCreateFromText(pem.c_str(), static_cast<uint32_t>(pem.size()), nullptr, log);
}

// The named certificate with the token key of that id through a logged-in session of the module,
// the token's PIN set, made the connection's chain. The certificate (one reference for the
// caller) and the session (likewise) come back; null when a step fails.
Certificate *tokenCert(const std::string &module, unsigned char id, const char *certName, Connection &conn,
                       Pkcs11Session *&session)
{
    session = Pkcs11Session::createNew();
    session->setSharedLibPath(module.c_str());
    CK_OBJECT_HANDLE handle = 0;
    int type = 0;
    uint32_t sigLen = 0;
    Certificate *cert = nullptr;
    if (session->initializeModule(conn.log) && session->openSessionOnToken(kToken, conn.log) &&
        session->pkcs11Login(1, kTokenPin, false, conn.log) &&
        session->findPrivateKeyById(&id, 1, handle, type, sigLen, conn.log))
        cert = loadCert(g_pki->cert(certName), conn.log);
    if (!cert) {
        session->decRefCount();
        session = nullptr;
        return nullptr;
    }
    cert->setPkcs11Key(session, handle, type, sigLen);
    cert->setSmartCardPin(kTokenPin);
    conn.useCert(cert);
    return cert;
}

class TlsClientCertPeer : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_pki = new Pki();
        if (!g_pki->make()) {
            delete g_pki;
            g_pki = nullptr;
            return;
        }
        g_modern = new Server();
        g_tls10 = new Server();
        g_sha1 = new Server();
        g_tls13 = new Server();
        if (!g_modern->start(*g_pki, {}) || !g_tls13->start(*g_pki, {"-tls1_3"}, false) ||
            !g_tls10->start(*g_pki, {"-tls1", "-cipher", "ALL:@SECLEVEL=0"}) ||
            !g_sha1->start(*g_pki, {"-tls1_2", "-cipher", "ALL:@SECLEVEL=0", "-client_sigalgs", "RSA+SHA1"}))
            TearDownTestSuite();
    }
    static void TearDownTestSuite()
    {
        delete g_modern;
        delete g_tls10;
        delete g_sha1;
        delete g_tls13;
        delete g_pki;
        g_modern = g_tls10 = g_sha1 = g_tls13 = nullptr;
        g_pki = nullptr;
    }
    void SetUp() override
    {
        if (!g_pki)
            GTEST_SKIP() << "openssl s_server could not be started";
    }
};

}  // namespace

TEST_F(TlsClientCertPeer, SoftwareKeysAuthenticate)
{
    struct Case {
        const char *name;
        Server **server;
        const char *version;
        Bytes algorithm;  // the CertificateVerify's hash and signature bytes (TLS 1.2)
    } cases[] = {
        {"rsa", &g_modern, "TLS 1.2", hx("0401")},
        {"p256", &g_modern, "TLS 1.2", hx("0403")},
        {"p384", &g_modern, "TLS 1.2", hx("0403")},
        {"p521", &g_modern, "TLS 1.2", hx("0603")},
        {"rsa", &g_tls10, "TLS 1.0", {}},
        {"p256", &g_tls10, "TLS 1.0", {}},
        {"rsa", &g_sha1, "TLS 1.2", hx("0201")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.version);
        Connection conn;
        Certificate *cert = loadCert(g_pki->cert(c.name), conn.log);
        ASSERT_NE(cert, nullptr);
        _ovPublicKey key;
        XString keyText(g_pki->key(c.name).c_str());
        ASSERT_TRUE(loadAnyString(key, true, keyText, conn.log));
        ASSERT_TRUE(cert->setPrivateKey(key, conn.log));
        conn.useCert(cert);
        cert->decRefCount();
        ASSERT_TRUE(conn.connect((*c.server)->port())) << testsupport::logText(conn.log);
        EXPECT_STREQ(conn.channel.engine().versionName(), c.version);
        EXPECT_TRUE(conn.params.m_clientCertRequested);
        if (!c.algorithm.empty()) {
            EXPECT_EQ(conn.certVerifyAlgorithm(), c.algorithm);
        }
        const std::string page = conn.page();
        EXPECT_NE(page.find(std::string("Subject: CN=") + c.name), std::string::npos) << page;
    }
}

TEST_F(TlsClientCertPeer, DeviceKeysAuthenticate)
{
    // The card holds the RSA key in container 0 and the P-256 key in container 1.
    TestCard card(kCardPin, "admin-pin");
    ASSERT_TRUE(card.setKey(0, false, g_pki->key("rsa")));
    ASSERT_TRUE(card.setKey(1, false, g_pki->key("p256")));
    ScMinidriverSession *cardSession = ScMinidriverSession::createNew(card.data(), "Orvane Test Card", "3B:00");

    struct Case {
        const char *cert;
        const char *route;  // "card" or "token"
        int container;
        Server **server;
        const char *version;
    } cases[] = {
        {"rsa", "card", 0, &g_modern, "TLS 1.2"},
        {"p256", "card", 1, &g_modern, "TLS 1.2"},
        {"rsa", "card", 0, &g_tls10, "TLS 1.0"},
        {"tls-hsm-rsa", "token", 0x21, &g_modern, "TLS 1.2"},
        {"tls-hsm-p256", "token", 0x22, &g_modern, "TLS 1.2"},
        {"tls-hsm-rsa", "token", 0x21, &g_tls10, "TLS 1.0"},
    };
    // The software HSM is part of the test machine's packages: when its module is there, the
    // token cases must run rather than pass by being skipped.
    if (!softhsm::modulePath().empty()) {
        ASSERT_TRUE(g_pki->haveHsm()) << "the software HSM is installed but its token could not be made";
    }
    Pkcs11Session *token = nullptr;
    if (g_pki->haveHsm()) {
        token = Pkcs11Session::createNew();
        token->setSharedLibPath(softhsm::modulePath().c_str());
        _ovLogger log;
        ASSERT_TRUE(token->initializeModule(log) && token->openSessionOnToken(kToken, log)) << testsupport::logText(log);
        ASSERT_TRUE(token->pkcs11Login(1, kTokenPin, false, log)) << testsupport::logText(log);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cert) + " " + c.route + " " + c.version);
        const bool onToken = std::string(c.route) == "token";
        if (onToken && !token)
            continue;  // no software HSM on this machine
        Connection conn;
        Certificate *cert = loadCert(g_pki->cert(c.cert), conn.log);
        ASSERT_NE(cert, nullptr);
        if (onToken) {
            CK_OBJECT_HANDLE handle = 0;
            int type = 0;
            uint32_t sigLen = 0;
            const unsigned char id = static_cast<unsigned char>(c.container);
            ASSERT_TRUE(token->findPrivateKeyById(&id, 1, handle, type, sigLen, conn.log)) << testsupport::logText(conn.log);
            cert->setPkcs11Key(token, handle, type, sigLen);
            cert->setSmartCardPin(kTokenPin);
        } else {
            cert->setScMinidriverKey(cardSession, c.container, false);
            cert->setSmartCardPin(kCardPin);
        }
        conn.useCert(cert);
        const int cardSigns = card.signCalls;
        ASSERT_TRUE(conn.connect((*c.server)->port())) << testsupport::logText(conn.log);
        EXPECT_STREQ(conn.channel.engine().versionName(), c.version);
        EXPECT_EQ(card.signCalls, cardSigns + (onToken ? 0 : 1));
        const std::string page = conn.page();
        EXPECT_NE(page.find(std::string("Subject: CN=") + c.cert), std::string::npos) << page;
        EXPECT_EQ(testsupport::logText(conn.log).find(onToken ? kTokenPin : kCardPin), std::string::npos)
            << "a PIN reached the log";
        cert->setPkcs11Key(nullptr, 0, 0, 0);
        cert->setScMinidriverKey(nullptr, 0, false);
        cert->decRefCount();
    }
    // A key reachable through both the card and the token: the card signs first; with
    // "NoScMinidriver" the token does and the card is not asked.
    if (token) {
        for (const bool skipCard : {false, true}) {
            SCOPED_TRACE(skipCard ? "NoScMinidriver" : "card first");
            Connection conn;
            if (skipCard)
                conn.log.m_options.setString("NoScMinidriver");
            Certificate *cert = loadCert(g_pki->cert("tls-hsm-rsa"), conn.log);
            ASSERT_NE(cert, nullptr);
            TestCard both(kTokenPin, "admin-pin");
            ASSERT_TRUE(both.setKey(0, false, readText(softhsm::Store::shared().keyPem("tls-hsm-rsa"))));
            ScMinidriverSession *s = ScMinidriverSession::createNew(both.data(), "Orvane Test Card", "");
            CK_OBJECT_HANDLE handle = 0;
            int type = 0;
            uint32_t sigLen = 0;
            const unsigned char id = 0x21;
            ASSERT_TRUE(token->findPrivateKeyById(&id, 1, handle, type, sigLen, conn.log));
            cert->setPkcs11Key(token, handle, type, sigLen);
            cert->setScMinidriverKey(s, 0, false);
            cert->setSmartCardPin(kTokenPin);
            conn.useCert(cert);
            ASSERT_TRUE(conn.connect(g_modern->port())) << testsupport::logText(conn.log);
            EXPECT_EQ(both.signCalls, skipCard ? 0 : 1);
            EXPECT_EQ(has(conn.log, "certVerify_pkcs11"), skipCard);
            EXPECT_NE(conn.page().find("Subject: CN=tls-hsm-rsa"), std::string::npos);
            cert->setPkcs11Key(nullptr, 0, 0, 0);
            cert->setScMinidriverKey(nullptr, 0, false);
            cert->decRefCount();
            s->decRefCount();
        }
    }
    // The token answers CKR_USER_NOT_LOGGED_IN to a session that believes it is logged in (the
    // test module scripts it): the CertificateVerify logs in again and signs once more.
    const std::string shim = softhsm::shimModulePath();
    if (token && !shim.empty()) {
        Connection conn;
        Pkcs11Session *viaShim = nullptr;
        Certificate *cert = tokenCert(shim, 0x22, "tls-hsm-p256", conn, viaShim);
        ASSERT_NE(cert, nullptr) << testsupport::logText(conn.log);
        ASSERT_TRUE(softhsm::shimFailNext("C_SignInit", kCkrUserNotLoggedIn));
        EXPECT_TRUE(conn.connect(g_modern->port())) << testsupport::logText(conn.log);
        EXPECT_TRUE(has(conn.log, "Login retry succeeded.  Trying to sign again."));
        EXPECT_NE(conn.page().find("Subject: CN=tls-hsm-p256"), std::string::npos);
        softhsm::shimFailNext(nullptr, 0);
        cert->setPkcs11Key(nullptr, 0, 0, 0);
        cert->decRefCount();
        viaShim->decRefCount();
    }
    cardSession->decRefCount();
    if (token)
        token->decRefCount();
}

TEST_F(TlsClientCertPeer, FailuresEndTheHandshakeWithTheirCodes)
{
    // A certificate without any key: code 112 and the internal_error alert.
    {
        Connection conn;
        Certificate *cert = loadCert(g_pki->cert("rsa"), conn.log);
        conn.useCert(cert);
        cert->decRefCount();
        EXPECT_FALSE(conn.connect(g_modern->port()));
        EXPECT_EQ(conn.params.m_connectFailReason, static_cast<uint32_t>(tls::kFailNoClientKey));
        EXPECT_TRUE(has(conn.log, "Failed to get certificate's private key for sending the CertificateVerify"));
    }
    // The wrong key for the certificate: the server refuses the CertificateVerify.
    {
        Connection conn;
        Certificate *cert = loadCert(g_pki->cert("rsa"), conn.log);
        _ovPublicKey key;
        XString keyText(g_pki->key("p256").c_str());
        ASSERT_TRUE(loadAnyString(key, true, keyText, conn.log));
        cert->setPrivateKey(key, conn.log);
        conn.useCert(cert);
        cert->decRefCount();
        EXPECT_FALSE(conn.connect(g_modern->port()) && !conn.page().empty());
    }
    // A device key whose card refuses (no PIN): the system key-store route ends it with 128.
    {
        TestCard card("1111", "2222");
        ASSERT_TRUE(card.setKey(0, false, g_pki->key("rsa")));
        ScMinidriverSession *s = ScMinidriverSession::createNew(card.data(), "Card", "");
        Connection conn;
        Certificate *cert = loadCert(g_pki->cert("rsa"), conn.log);
        cert->setScMinidriverKey(s, 0, false);
        conn.useCert(cert);
        EXPECT_FALSE(conn.connect(g_modern->port()));
        EXPECT_EQ(conn.params.m_connectFailReason, static_cast<uint32_t>(tls::kFailCngSign));
        EXPECT_TRUE(has(conn.log, "No smartcard PIN was set."));
        cert->setScMinidriverKey(nullptr, 0, false);
        cert->decRefCount();
        s->decRefCount();
    }
}

// A device that refuses the PIN, or is locked, fails the CertificateVerify cleanly: no signature
// leaves the device, the system key-store route ends the handshake with its code, and no PIN
// reaches the log.
TEST_F(TlsClientCertPeer, WrongPinAndLockedDevicesFailCleanly)
{
    struct Case {
        const char *name;
        const char *pin;  // the certificate's
        uint32_t cardTries;  // 0: a locked card
        const char *line;
    } cards[] = {
        {"wrong card PIN", "0000", 3, "Incorrect PIN."},
        {"locked card", kCardPin, 0, "PIN is already blocked because of too many incorrect attempts."},
    };
    for (const Case &c : cards) {
        SCOPED_TRACE(c.name);
        TestCard card(kCardPin, "admin-pin", c.cardTries);
        ASSERT_TRUE(card.setKey(0, false, g_pki->key("rsa")));
        ScMinidriverSession *s = ScMinidriverSession::createNew(card.data(), "Card", "");
        Connection conn;
        Certificate *cert = loadCert(g_pki->cert("rsa"), conn.log);
        ASSERT_NE(cert, nullptr);
        cert->setScMinidriverKey(s, 0, false);
        cert->setSmartCardPin(c.pin);
        conn.useCert(cert);
        EXPECT_FALSE(conn.connect(g_modern->port()));
        EXPECT_EQ(conn.params.m_connectFailReason, static_cast<uint32_t>(tls::kFailCngSign));
        const std::string text = testsupport::logText(conn.log);
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        EXPECT_NE(text.find("Failed to sign using ScMinidriver session."), std::string::npos);
        EXPECT_EQ(text.find("Signed CertificateVerify"), std::string::npos);
        EXPECT_EQ(text.find(c.pin), std::string::npos) << "a PIN reached the log";
        EXPECT_FALSE(card.userAuthenticated);
        cert->setScMinidriverKey(nullptr, 0, false);
        cert->decRefCount();
        s->decRefCount();
    }

    // The token drops the login (CKR_USER_NOT_LOGGED_IN) and then refuses the PIN of the retry:
    // incorrect, or locked. The test module scripts both answers.
    const std::string shim = softhsm::shimModulePath();
    if (!g_pki->haveHsm() || shim.empty()) {
        ASSERT_TRUE(softhsm::modulePath().empty()) << "the software HSM is installed but the token cases cannot run";
        return;
    }
    const struct {
        const char *name;
        unsigned long loginRv;
        const char *rvName;
    } tokens[] = {{"wrong token PIN", 0xA0, "CKR_PIN_INCORRECT"}, {"locked token", 0xA4, "CKR_PIN_LOCKED"}};
    for (const auto &t : tokens) {
        SCOPED_TRACE(t.name);
        Connection conn;
        Pkcs11Session *token = nullptr;
        Certificate *cert = tokenCert(shim, 0x21, "tls-hsm-rsa", conn, token);
        ASSERT_NE(cert, nullptr) << testsupport::logText(conn.log);
        conn.log.clearLog();
        ASSERT_TRUE(softhsm::shimFailNext("C_SignInit", kCkrUserNotLoggedIn));
        ASSERT_TRUE(softhsm::shimFailNext("C_Login", t.loginRv));
        EXPECT_FALSE(conn.connect(g_modern->port()));
        softhsm::shimFailNext(nullptr, 0);
        EXPECT_EQ(conn.params.m_connectFailReason, static_cast<uint32_t>(tls::kFailCngSign));
        const std::string text = testsupport::logText(conn.log);
        EXPECT_NE(text.find(t.rvName), std::string::npos) << text;
        EXPECT_NE(text.find("Login retry failed."), std::string::npos) << text;
        EXPECT_NE(text.find("Failed to sign using the PKCS11 session."), std::string::npos);
        EXPECT_EQ(text.find("Login retry succeeded."), std::string::npos);
        EXPECT_EQ(text.find(kTokenPin), std::string::npos) << "a PIN reached the log";
        EXPECT_FALSE(token->isUserLoggedIn());
        cert->setPkcs11Key(nullptr, 0, 0, 0);
        cert->decRefCount();
        token->decRefCount();
    }
}

// A certificate whose key sits in the personal store and may not leave it signs in place: the
// system key-store route makes the CertificateVerify, through the key-storage API on TLS 1.2
// (RSA and ECDSA) and through the legacy API on TLS 1.0.
TEST_F(TlsClientCertPeer, NonExportableStoreKeySignsInTheStore)
{
    testsupport::TempDir root;
    const std::filesystem::path my = root.path() / "CurrentUser" / "MY";
    std::filesystem::create_directories(my);
    for (const char *name : {"rsa", "p256"}) {
        const std::string cert = g_pki->cert(name), key = g_pki->key(name);
        testsupport::writeFileBytes(my / (std::string(name) + ".pem"), cert.data(), cert.size());
        testsupport::writeFileBytes(my / (std::string(name) + ".key"), key.data(), key.size());
    }
    struct StoreSetting {
        explicit StoreSetting(const std::filesystem::path &root)
        {
            certStoreSetRoot(root.c_str());
            sysScriptExportPolicy(0);
        }
        ~StoreSetting()
        {
            sysScriptExportPolicy(kSysExportPolicyOwn);
            certStoreSetRoot(nullptr);
        }
    } setting(root.path());
    struct Case {
        const char *name;
        Server **server;
        const char *version;
        const char *line;  // verbose line of the route that signed
        Bytes algorithm;
    } cases[] = {
        {"rsa", &g_modern, "TLS 1.2", "Signed CertificateVerify using MS CNG.", hx("0401")},
        {"p256", &g_modern, "TLS 1.2", "Signed CertificateVerify using MS CNG.", hx("0403")},
        {"rsa", &g_tls10, "TLS 1.0", "msCalcSslCertVerify", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.version);
        Connection conn;
        conn.log.m_verbose = true;
        Certificate *cert = loadCert(g_pki->cert(c.name), conn.log);
        ASSERT_NE(cert, nullptr);
        conn.useCert(cert);
        cert->decRefCount();
        const bool connected = conn.connect((*c.server)->port());
        const std::string text = testsupport::logText(conn.log);
        EXPECT_TRUE(connected) << text;
        EXPECT_NE(text.find("This private key is non-exportable."), std::string::npos);
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        if (!connected)
            continue;
        EXPECT_STREQ(conn.channel.engine().versionName(), c.version);
        if (!c.algorithm.empty()) {
            EXPECT_EQ(conn.certVerifyAlgorithm(), c.algorithm);
            EXPECT_NE(text.find("using SHA256..."), std::string::npos);
        }
        EXPECT_NE(conn.page().find(std::string("Subject: CN=") + c.name), std::string::npos);
    }
}

TEST_F(TlsClientCertPeer, Tls13RequestIsAnsweredWithAnEmptyCertificate)
{
    // Without a chain TLS 1.3 is offered; the request gets an empty list under the request's
    // (empty) context and no CertificateVerify.
    {
        Connection conn;
        conn.log.m_verbose = true;
        ASSERT_TRUE(conn.connect(g_tls13->port())) << testsupport::logText(conn.log);
        EXPECT_STREQ(conn.channel.engine().versionName(), "TLS 1.3");
        EXPECT_TRUE(conn.params.m_clientCertRequested);
        EXPECT_TRUE(has(conn.log, "Sending 0-length certificate (this is normal)."));
        EXPECT_EQ(conn.lastMessageBody(tls::kHsCertificate), hx("00000000"));
        EXPECT_TRUE(conn.lastMessageBody(tls::kHsCertificateVerify).size() > 0);  // the server's only
        EXPECT_NE(conn.page().find("no client certificate available"), std::string::npos);
    }
    // With a chain the hello offers no TLS 1.3, so a server that speaks only TLS 1.3 refuses.
    {
        Connection conn;
        Certificate *cert = loadCert(g_pki->cert("rsa"), conn.log);
        ASSERT_NE(cert, nullptr);
        _ovPublicKey key;
        XString keyText(g_pki->key("rsa").c_str());
        ASSERT_TRUE(loadAnyString(key, true, keyText, conn.log));
        ASSERT_TRUE(cert->setPrivateKey(key, conn.log));
        conn.useCert(cert);
        cert->decRefCount();
        EXPECT_FALSE(conn.connect(g_tls13->port()));
        EXPECT_FALSE(conn.params.m_clientCertRequested);
    }
}
