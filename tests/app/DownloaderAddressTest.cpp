// File names that are not plain URL text ('?', '#', '%', blanks, non-ASCII) reach the server
// as the path they name: the address part equals python3's urllib quoting, and the library's
// client sends it unchanged to a recording peer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AppTestDoubles.h"
#include "HttpPort.h"
#include "Manifest.h"
#include "http/client/RecordingPeer.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

using apptest::u16;
using apptest::u8;

namespace {

const std::vector<std::string> kNames = {"a b.bin",       "q?x.bin",         "h#1.bin",
                                         "100%.bin",      "100%25.bin",      "caf\xC3\xA9.exe",
                                         "plus+amp&.bin", "semi;colon@.bin", "~tilde-._"};

}  // namespace

TEST(DownloaderAddress, NamePartMatchesPythonQuoting)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    std::string input;
    for (const std::string &n : kNames)
        input += pypeer::toHex(n) + "\n";
    bool ok = false;
    const std::vector<std::string> want =
        pypeer::runLines("import sys, urllib.parse\n"
                         "for l in sys.stdin: print(urllib.parse.quote(bytes.fromhex(l.strip()), safe='-._~'))\n",
                         input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(want.size(), kNames.size());
    for (size_t i = 0; i < kNames.size(); ++i)
        EXPECT_EQ(u8(addressPartOf(u16(kNames[i]))), want[i]) << kNames[i];
}

TEST(DownloaderAddress, ServerReceivesTheEncodedPath)
{
    recordingpeer::Peer &peer = recordingpeer::peer();
    if (peer.port == 0)
        GTEST_SKIP() << "python3 recording peer did not start";
    testsupport::TempDir tmp;
    std::string manifest = "Files=" + std::to_string(kNames.size()) + "\r\n";
    for (const std::string &n : kNames)
        manifest += n + "=2,1\r\n";
    const std::filesystem::path file = tmp.path() / "manifest.dat";
    testsupport::writeFileBytes(file, manifest.data(), manifest.size());
    std::vector<FileEntry> list;
    const std::string base = "http://127.0.0.1:" + std::to_string(peer.port) + "/rel/";
    ASSERT_EQ(readManifest(u16(file.string()), u16(base), u16(tmp.path().string() + "/"), list), ManifestResult::Read);
    ASSERT_EQ(list.size(), kNames.size());

    std::unique_ptr<HttpPort> http = makeLibraryHttp();
    for (const FileEntry &e : list) {
        SCOPED_TRACE(u8(e.name));
        ASSERT_TRUE(http->Download(e.address.c_str(), e.localPath.c_str())) << u8(http->LastErrorText());
        const std::string sent = peer.last();
        const std::string wantLine = "GET /rel/" + u8(addressPartOf(e.name)) + " HTTP/1.1\r\n";
        EXPECT_EQ(sent.rfind(wantLine, 0), 0u) << sent.substr(0, sent.find("\r\n"));
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(u8(e.localPath))));
    }
}
