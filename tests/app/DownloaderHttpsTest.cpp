// The downloader over HTTPS against nginx with certificates of a local CA that the system roots
// take from SSL_CERT_FILE: a certificate for localhost and 127.0.0.1 lets the release through;
// a wrong host, an expired certificate, an unknown root and an issuer Name that is not the
// CA's (though the CA's key signed it and its key identifier names that key) each fail the
// download with exit 2, start no installer and show the check's own reason beside the box.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <thread>

#include "App.h"
#include "AppTestDoubles.h"
#include "DownloadDlg.h"
#include "HttpPort.h"
#include "ReleasePki.h"
#include "support/NginxServer.h"
#include "support/TestPki.h"
#include "support/TestSupport.h"

using namespace apptest;
namespace fs = std::filesystem;
using testsupport::TestPki;

namespace {

class DownloaderOverHttps : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        if (releasePkiDir().empty())
            GTEST_SKIP() << "openssl could not make the test certificates";
        if (testsupport::nginxProgram().empty())
            GTEST_SKIP() << "nginx missing";
        // Read once, at the first use of the system roots in this process.
        setenv("SSL_CERT_FILE", (releasePkiDir() / "ca.pem").string().c_str(), 1);
        setenv("SSL_CERT_DIR", (tmp.path() / "no-dir").string().c_str(), 1);
    }

    testsupport::TempDir tmp;
};

TEST_P(DownloaderOverHttps, OnlyATrustedCertificateForTheHostDelivers)
{
    const std::string which = GetParam();
    const bool trusted = which == "good";
    TestPki pki(releasePkiDir());
    testsupport::NginxConfig config;
    config.root = tmp.path() / "www";
    config.logFormat = "$uri $status";
    config.tlsCert = pki.pem(which);
    config.tlsKey = pki.key(which);
    fs::create_directories(config.root / "rel");
    testsupport::NginxServer nginx(config);
    ASSERT_TRUE(nginx.up()) << nginx.failure();

    const std::string data(100000, 'x'), setup = "#!/bin/sh\n";
    testsupport::writeFileBytes(config.root / "rel" / "data.bin", data.data(), data.size());
    testsupport::writeFileBytes(config.root / "rel" / "setup.exe", setup.data(), setup.size());
    uint32_t sumData = 0, sumSetup = 0;
    for (char c : data)
        sumData += static_cast<unsigned char>(c);
    for (char c : setup)
        sumSetup += static_cast<unsigned char>(c);
    const std::string manifest = "Files=2\r\ndata.bin=" + std::to_string(data.size()) + "," + std::to_string(sumData) +
                                 "\r\nsetup.exe=" + std::to_string(setup.size()) + "," + std::to_string(sumSetup) +
                                 "\r\n";
    testsupport::writeFileBytes(config.root / "rel" / "manifest.dat", manifest.data(), manifest.size());

    const fs::path folder = tmp.path() / "Downloads" / "P";
    fs::create_directories(folder);
    const fs::path opener = tmp.path() / "opener.sh", opened = tmp.path() / "opened.txt";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
    fs::permissions(opener, fs::perms::owner_all);

    FakeSystem sys;
    sys.openCommand = opener.string();
    sys.downloads = u16((tmp.path() / "Downloads").string());
    FakeUi ui(sys);
    ui.maxTicks = 3000;
    for (int i = 1; i <= ui.maxTicks; ++i)
        ui.atTick[i] = [](DialogEvents &) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
    App app(ui, sys, nullptr);
    app.makeCurrent();
    app.setLogPath(u16((folder / "downloader.log").string()));
    const std::u16string base = u16(nginx.url("/rel/"));
    DownloadDlg dlg(app, makeLibraryHttp(), u16(folder.string() + "/"), base, u"P", 0);
    dlg.DoModal();

    if (trusted) {
        EXPECT_EQ(dlg.exitCode(), ExitCode::Done);
        EXPECT_EQ(sys.opened.size(), 1u);
        EXPECT_TRUE(fs::exists(folder / "data.bin"));
        EXPECT_TRUE(ui.notes.empty());
    } else {
        EXPECT_EQ(dlg.exitCode(), ExitCode::DownloadFailed);
        EXPECT_TRUE(sys.opened.empty());
        EXPECT_FALSE(fs::exists(folder / "data.bin"));
        // The certificate was refused before any request reached the server.
        EXPECT_EQ(nginx.accessLog().find("/rel/"), std::string::npos) << nginx.accessLog();
        std::ifstream logFile(folder / "downloader.log", std::ios::binary);
        const std::string raw((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
        std::string text;  // UTF-16LE, ASCII only here
        for (size_t i = 0; i < raw.size(); i += 2)
            text += raw[i];
        EXPECT_NE(text.find("SSL server certificate verification failed."), std::string::npos) << text;
        // Beside the box's general text, the one line of that log that says why.
        const std::map<std::string, std::string> reasons = {
            {"wronghost", "The server certificate does not name this IP address."},
            {"expired", "expiredCert: CN=localhost"},
            {"unknownroot", "Unable to build certificate chain to root.."},
            {"wrongissuer", "Unable to build certificate chain to root.."},
        };
        EXPECT_EQ(ui.notes, std::vector<std::string>{reasons.at(which)});
    }
}

INSTANTIATE_TEST_SUITE_P(Certificates, DownloaderOverHttps,
                         ::testing::Values("good", "wronghost", "expired", "unknownroot", "wrongissuer"));

}  // namespace
