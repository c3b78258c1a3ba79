// The built downloader run as a program: named after a release it writes its log in the
// download folder; badly named it shows the error and exits 1; a second copy of a running
// release calls the first forward and shows nothing. Without a terminal, stdin is /dev/null.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "AppTestDoubles.h"
#include "BuildConfig.h"
#include "platform/Platform.h"
#include "support/TestSupport.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

const fs::path kBinary = fs::path(ORVANE_BINARY_DIR) / "app" / "downloader";
const std::string kFolder = "Varnel Terrafolio 2025 Version 25.05";

struct Outcome {
    int exitCode;
    std::string out;
};

class DownloaderProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
        home = tmp.path() / "home";
        fs::create_directories(home / "Downloads");
        fs::create_directories(tmp.path() / "bin");
    }

    Outcome run(const std::string &name, const std::string &env = "", const std::string &args = "")
    {
        fs::path copy = tmp.path() / "bin" / name;
        fs::copy_file(kBinary, copy, fs::copy_options::overwrite_existing);
        auto r = testsupport::runCommand("cd '" + (tmp.path() / "bin").string() + "' && env -i PATH=/usr/bin:/bin HOME='" +
                                         home.string() + "' XDG_RUNTIME_DIR='" + tmp.path().string() + "' TMPDIR='" +
                                         tmp.path().string() + "' " + env + " './" + name + "' " + args + " </dev/null 2>&1");
        return {r.exitCode, r.out};
    }

    std::string log() const
    {
        auto bytes = testsupport::readFileBytes(home / "Downloads" / kFolder / "downloader.log");
        std::u16string text;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            text += static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        return u8(text);
    }

    testsupport::TempDir tmp;
    fs::path home;
};

}  // namespace

TEST_F(DownloaderProgram, NamedAfterAReleaseWritesItsLog)
{
    for (bool asArgument : {false, true}) {
        SCOPED_TRACE(asArgument ? "name as command-line text" : "program file name");
        fs::remove_all(home / "Downloads" / kFolder);
        Outcome r = asArgument ? run("downloader", "", "download_jtf_cs_full_2505") : run("download_jtf_cs_full_2505");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        std::string folder = (home / "Downloads" / kFolder).string() + "/";
        std::string base = DOWNLOADER_BASE_URL_UTF8;
        if (!base.empty() && base.back() != '/')
            base += '/';
        std::smatch m;
        std::string text = log();
        std::regex first("^\\d\\d:\\d\\d:\\d\\d Varnel Software Downloader \\(23\\.13 Oct 26 2024\\)\r\n"
                         "\\d\\d:\\d\\d:\\d\\d Dest=([^\r]*), url=([^\r]*)\r\n");
        ASSERT_TRUE(std::regex_search(text, m, first)) << text;
        EXPECT_EQ(m[1].str(), folder);
        EXPECT_EQ(m[2].str(), base + "jtf/cs/full/2505/");
        // Without an HTTP client the manifest cannot be fetched, and the log says why.
        EXPECT_NE(text.find("The downloader was unable to reach the server."), std::string::npos);
        EXPECT_NE(text.find("The HTTP client is not built yet."), std::string::npos);
        EXPECT_FALSE(fs::exists(home / "Downloads" / kFolder / "manifest.dat"));
        EXPECT_NE(r.out.find("Downloading Varnel Terrafolio 2025 Version 25.05"), std::string::npos) << r.out;
    }
}

TEST_F(DownloaderProgram, BadNamesEndWithTheirError)
{
    struct Case {
        const char *name;
        const char *text;
    } cases[] = {
        {"download_jtf", "Unknown Product"},
        {"downloadjtf_cs", "Unknown Product"},
        {"download_xyz_cs_2505", "Unknown Product"},
        {"download_jtf_", "Invalid downloader filename"},
        {"download_jtf_cs_1912", "Invalid downloader filename"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r = run(c.name);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.out.find(std::string("[Error] ") + c.text), std::string::npos) << r.out;
        EXPECT_TRUE(fs::is_empty(home / "Downloads"));
    }
}

TEST_F(DownloaderProgram, AnswersComeFromTheEnvironment)
{
    Outcome r = run("download_jtf_cs_full_2505", "DOWNLOADER_ANSWERS=retry,retry,cancel");
    EXPECT_EQ(r.exitCode, 0);
    std::string text = log();
    size_t retries = 0;
    for (size_t p = text.find("Retrying..."); p != std::string::npos; p = text.find("Retrying...", p + 1))
        ++retries;
    EXPECT_EQ(retries, 2u);
    EXPECT_NE(r.out.find("[R]etry / [C]ancel: Retry"), std::string::npos);
    EXPECT_NE(r.out.find("[R]etry / [C]ancel: Cancel"), std::string::npos);
}

TEST_F(DownloaderProgram, SecondCopyCallsTheFirstForward)
{
    std::string base = DOWNLOADER_BASE_URL_UTF8;
    if (!base.empty() && base.back() != '/')
        base += '/';
    std::u16string address = u16(base + "jtf/cs/full/2505/");
    setenv("XDG_RUNTIME_DIR", tmp.path().string().c_str(), 1);
    platform::PosixSystem first;
    ASSERT_TRUE(first.claimInstance(address));
    std::string sock = platform::instanceMarkerBase(address) + ".sock";
    unsetenv("XDG_RUNTIME_DIR");

    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 1), 0);

    Outcome r = run("download_jtf_cs_full_2505");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");  // shows nothing
    EXPECT_TRUE(fs::is_empty(home / "Downloads"));
    int c = accept(fd, nullptr, nullptr);
    ASSERT_GE(c, 0);
    char buf[16] = {};
    EXPECT_EQ(read(c, buf, sizeof buf - 1), 8);
    EXPECT_STREQ(buf, "forward\n");
    close(c);
    close(fd);
    unlink(sock.c_str());
}
