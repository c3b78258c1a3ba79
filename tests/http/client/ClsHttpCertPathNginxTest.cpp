// The HTTP object with certificate verification on against nginx serving chains that the path
// checks refuse: a leaf with a critical extension nobody processes, and a leaf whose names lie
// outside its CA's name constraints. A sound chain from the same root downloads, so the
// refusals are the path checks' and nothing else's.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "http/client/ClsHttp.h"
#include "pki/SystemRoots.h"
#include "support/NginxServer.h"
#include "support/TestPki.h"
#include "support/TestSupport.h"
#include "tls/TlsTrustScope.h"

namespace fs = std::filesystem;
using testsupport::TestPki;

namespace {

std::string readText(const fs::path &p)
{
    const auto b = testsupport::readFileBytes(p);
    return std::string(b.begin(), b.end());
}

struct Pki {
    TestPki pki{""};
    bool ok = false;
    std::unique_ptr<SystemRoots> roots;
    Pki()
    {
        if (!testsupport::haveProgram("openssl"))
            return;
        const std::string names = "DNS:localhost,IP:127.0.0.1";
        const auto dir = TestPki::sharedSet("https-cert-path", [&](TestPki &p) {
            return p.selfSigned("root", {"/CN=Path Https Root", TestPki::caExt()}) &&
                   p.issue("inter", "root", {"/CN=Path Https Intermediate", TestPki::caExt()}) &&
                   p.issue("good", "inter", {"/CN=localhost", TestPki::serverExt(names)}) &&
                   p.issue("critical", "inter",
                           {"/CN=localhost", TestPki::serverExt(names) + "\n1.2.3.4.5=critical,ASN1:NULL"}) &&
                   p.issue("nc", "root",
                           {"/CN=Path Https Constrained",
                            TestPki::caExt() + "\nnameConstraints=critical,permitted;DNS:example.com"}) &&
                   p.issue("outside", "nc", {"/CN=localhost", TestPki::serverExt(names)});
        });
        if (dir.empty())
            return;
        pki = TestPki(dir);
        // What nginx sends: the leaf, its issuer and the root.
        for (const auto &[leaf, issuer] : {std::pair<std::string, std::string>{"good", "inter"},
                                           {"critical", "inter"},
                                           {"outside", "nc"}})
            std::ofstream(dir / (leaf + ".chain.pem"))
                << readText(pki.pem(leaf)) << readText(pki.pem(issuer)) << readText(pki.pem("root"));
        SystemRootLocations loc;
        loc.bundleFile = pki.pem("root").string();
        roots = std::make_unique<SystemRoots>(loc);
        ok = true;
    }
};

Pki &pki()
{
    static Pki p;
    return p;
}

TEST(HttpsCertPath, NginxChainsTheTrustPathRefuses)
{
    if (!pki().ok)
        GTEST_SKIP() << "openssl could not make the test certificates";
    if (testsupport::nginxProgram().empty())
        GTEST_SKIP() << "nginx missing";
    struct Case {
        const char *leaf;
        bool ok;
        const char *logged;
    };
    const Case cases[] = {
        {"good", true, ""},
        {"critical", false, "The certificate has a critical extension that is not processed."},
        {"outside", false, "outside the permitted subtrees"},
    };
    tlstest::TrustScope trust(pki().roots.get());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.leaf);
        testsupport::TempDir www;
        testsupport::writeFileBytes(www.path() / "release.txt", "release\n", 8);
        testsupport::NginxConfig config;
        config.root = www.path();
        config.tlsCert = pki().pki.dir() / (std::string(c.leaf) + ".chain.pem");
        config.tlsKey = pki().pki.key(c.leaf);
        testsupport::NginxServer nginx(config);
        ASSERT_TRUE(nginx.up()) << nginx.failure();
        ClsHttp *http = ClsHttp::createNew();
        http->m_requireSslCertVerify = 1;
        XString url;
        url.setFromUtf8(("https://127.0.0.1:" + std::to_string(nginx.port()) + "/release.txt").c_str());
        DataBuffer body;
        const bool got = http->QuickGet(url, body, nullptr);
        const std::string log = testsupport::logText(http->m_log);
        http->decRefCount();
        EXPECT_EQ(got, c.ok) << log;
        if (c.ok) {
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(body.getData()), body.getSize()), "release\n");
        } else {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
            EXPECT_NE(log.find("SSL server certificate verification failed."), std::string::npos) << log;
            EXPECT_EQ(nginx.accessLog().find("release.txt"), std::string::npos) << nginx.accessLog();
        }
    }
}

}  // namespace
