// A server that sends its certificate alone (`openssl s_server` without a chain file): the
// client completes the chain from the intermediate store and trusts the root it finds in a
// ROOT store; an intermediate in no store, or a root outside the ROOT stores, fails the check.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "pki/SystemRoots.h"
#include "pki/platform/CertStoreFolders.h"
#include "support/ChildProcess.h"
#include "support/NginxServer.h"
#include "support/TestPki.h"
#include "support/TestSupport.h"
#include "tls/TlsConstants.h"
#include "tls/TlsPeerConnection.h"

namespace fs = std::filesystem;
using testsupport::TestPki;

namespace {

struct Chain {
    testsupport::TempDir dir;
    TestPki pki{dir.path()};
    bool ok = false;
    Chain()
    {
        if (!testsupport::haveProgram("openssl"))
            return;
        ok = pki.selfSigned("root", {"/CN=Store Chain Root", TestPki::caExt()}) &&
             pki.issue("inter", "root", {"/CN=Store Chain Intermediate", TestPki::caExt(0)}) &&
             pki.issue("leaf", "inter", {"/CN=localhost", TestPki::serverExt("DNS:localhost,IP:127.0.0.1")});
    }
};

Chain &chain()
{
    static Chain c;
    return c;
}

// The test's own store folders over an empty set of system roots.
class Stores {
public:
    Stores() : m_before(setTrustedRootSource(&m_noRoots)) { certStoreSetRoot(m_dir.path().c_str()); }
    ~Stores()
    {
        certStoreSetRoot(nullptr);
        setTrustedRootSource(m_before);
    }
    void place(const std::string &store, const std::string &name)
    {
        const fs::path folder = m_dir.path() / store;
        fs::create_directories(folder);
        fs::copy_file(chain().pki.pem(name), folder / (name + ".pem"));
    }

private:
    testsupport::TempDir m_dir;
    SystemRoots m_noRoots{SystemRootLocations{}};
    RootCertSource *m_before;
};

}  // namespace

TEST(TlsStoreChainPeer, LeafOnlyServerCompletedFromTheStores)
{
    if (!chain().ok)
        GTEST_SKIP() << "openssl is needed to make the certificates";
    testsupport::TempDir dir;
    testsupport::ChildProcess server;
    const uint32_t port = testsupport::freeLoopbackPort();
    ASSERT_TRUE(testsupport::startListening(server,
                                            {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-www",
                                             "-cert", chain().pki.pem("leaf").string(), "-key",
                                             chain().pki.key("leaf").string()},
                                            port, dir.path() / "server.txt"));
    struct Case {
        const char *what;
        std::vector<std::pair<const char *, const char *>> placed;
        bool connects;
        const char *line;
    } cases[] = {
        {"intermediate in CA, root in ROOT",
         {{"CurrentUser/CA", "inter"}, {"LocalMachine/ROOT", "root"}},
         true,
         "Found issuer in system certs."},
        {"intermediate in no store", {{"CurrentUser/ROOT", "root"}}, false, "Unable to build certificate chain to root.."},
        {"root in the intermediate store", {{"CurrentUser/CA", "inter"}, {"CurrentUser/CA", "root"}}, false,
         "This is not a trusted root certificate."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Stores stores;
        for (const auto &[store, name] : c.placed)
            stores.place(store, name);
        tlstest::PeerConnection conn;
        conn.settings.m_requireSslCertVerify = 1;
        const bool connected = conn.connect(port);
        const std::string text = testsupport::logText(conn.log);
        EXPECT_EQ(connected, c.connects) << text;
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        if (connected) {
            EXPECT_NE(conn.page().find("</HTML>"), std::string::npos);
        } else {
            EXPECT_EQ(conn.params.m_connectFailReason, static_cast<uint32_t>(tls::kFailCertVerify));
        }
    }
}
