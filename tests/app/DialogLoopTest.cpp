// The download dialog's loop end to end against a release served from a fixture folder:
// fetch, verify, damage and refetch, the three-attempt rule, retry and cancel answers, the
// installer start, and the two mended faults (unsafe names, nothing new after a cancel).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "App.h"
#include "AppTestDoubles.h"
#include "DownloadDlg.h"
#include "Manifest.h"
#include "support/TestSupport.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

const std::u16string kBase = u"http://fixture.invalid/rel/jtf/cs/2505/";

struct FixtureFile {
    std::string name;
    std::string bytes;
};

class DownloaderDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture = tmp.path() / "server";
        folder = tmp.path() / "Downloads" / "Varnel Terrafolio 2025 Version 25.05";
        fs::create_directories(fixture);
        fs::create_directories(folder);
        sys.downloads = u16((tmp.path() / "Downloads").string());
        recorder = tmp.path() / "opener.sh";
        record = tmp.path() / "opened.txt";
        std::ofstream(recorder) << "#!/bin/sh\nprintf '%s|%s\\n' \"$(pwd -P)\" \"$1\" >> '" << record.string() << "'\n";
        fs::permissions(recorder, fs::perms::owner_all);
        sys.openCommand = recorder.string();
    }

    // Writes the files to the server folder and a manifest that lists them (with listed[i]
    // overriding a line when given).
    void serve(const std::vector<FixtureFile> &files, const std::vector<std::string> &lines = {})
    {
        std::string manifest = "Files=" + std::to_string(lines.empty() ? files.size() : lines.size()) + "\r\n";
        for (const FixtureFile &f : files) {
            testsupport::writeFileBytes(fixture / f.name, f.bytes.data(), f.bytes.size());
            if (lines.empty())
                manifest +=
                    f.name + "=" + std::to_string(f.bytes.size()) + "," + std::to_string(checksumOf(f.bytes)) + "\r\n";
        }
        for (const std::string &l : lines)
            manifest += l + "\r\n";
        testsupport::writeFileBytes(fixture / "manifest.dat", manifest.data(), manifest.size());
    }

    // Runs the dialog over a fresh fixture server; configure may set up its faults first.
    int run(const std::function<void(FixtureHttp &)> &configure = nullptr,
            const std::u16string &product = u"Varnel Terrafolio 2025 Version 25.05", uint32_t colour = 0xFFFFFFu)
    {
        auto owned = std::make_unique<FixtureHttp>(fixture, kBase);
        if (configure)
            configure(*owned);
        http = owned.get();
        app.makeCurrent();
        app.setLogPath(u16((folder / "downloader.log").string()));
        dlg = std::make_unique<DownloadDlg>(app, std::move(owned), u16(folder.string() + "/"), kBase, product, colour);
        return dlg->DoModal();
    }

    std::string log() const
    {
        auto bytes = testsupport::readFileBytes(folder / "downloader.log");
        std::u16string text;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            text += static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        return u8(text);
    }

    std::vector<std::string> recorded() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < 100 && out.empty(); ++i) {
            std::ifstream in(record);
            for (std::string l; std::getline(in, l);)
                out.push_back(l);
            if (out.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return out;
    }

    testsupport::TempDir tmp;
    fs::path fixture, folder, recorder, record;
    FakeSystem sys;
    FakeUi ui{sys};
    App app{ui, sys, nullptr};
    FixtureHttp *http = nullptr;
    std::unique_ptr<DownloadDlg> dlg;
};

std::string randomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = static_cast<char>(rng() & 0xFF);
    return s;
}

}  // namespace

TEST_F(DownloaderDialog, FetchesVerifiesAndStartsTheInstaller)
{
    std::string data = randomBytes(3 << 20, 7), setup = randomBytes(40000, 8);
    serve({{"data.bin", data}, {"setup.exe", setup}});

    EXPECT_EQ(run(), mb::IDOK);
    EXPECT_EQ(dlg->exitCode(), ExitCode::Done);
    EXPECT_EQ(http->started, (std::vector<std::string>{"data.bin", "setup.exe"}));
    EXPECT_EQ(testsupport::readFileBytes(folder / "setup.exe").size(), setup.size());
    EXPECT_TRUE(dlg->finished());
    EXPECT_EQ(dlg->bytesDone(), data.size() + setup.size());
    EXPECT_TRUE(ui.propertySet && ui.propertyRemoved);

    // The completion box comes before the installer, which runs in its own folder.
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes.back().caption, "Download complete");
    EXPECT_EQ(ui.boxes.back().text, "Download complete. Press OK to start installer.");
    // Under that box the last frame shows the release whole, whatever percent the polls saw.
    EXPECT_EQ(ui.boxes.back().progressShown, 100);
    EXPECT_EQ(ui.texts[ctl::FileLine].back(), "Downloading: setup.exe (100%)");
    EXPECT_EQ(ui.texts[ctl::OverallLine].back(), "Avanzamento tot.: 3/3 MB");
    auto rec = recorded();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0], fs::canonical(folder).string() + "|" + (folder / "setup.exe").string());

    // Progress texts: file percent, overall MiB; nothing is shown for a percent that did not grow.
    const auto &fileLines = ui.texts[ctl::FileLine];
    EXPECT_EQ(fileLines.front(), "Connecting to server...");
    EXPECT_NE(std::find(fileLines.begin(), fileLines.end(), "Downloading: data.bin (40%)"), fileLines.end());
    EXPECT_NE(std::find(fileLines.begin(), fileLines.end(), "Downloading: setup.exe (80%)"), fileLines.end());
    EXPECT_EQ(ui.texts[ctl::OverallLine].front(), "Avanzamento tot.: 1/3 MB");
    EXPECT_EQ(ui.texts[ctl::Title].front(), "Downloading Varnel Terrafolio 2025 Version 25.05");
    EXPECT_NE(log().find((folder / "data.bin").string() + " Downloading: data.bin (40%)\r\n"), std::string::npos);
}

TEST_F(DownloaderDialog, FilesAlreadyPresentAreNotFetchedAgain)
{
    std::string a = randomBytes(1000, 1), b = "abc";
    serve({{"a.bin", a}, {"b.exe", b}});
    testsupport::writeFileBytes(folder / "a.bin", a.data(), a.size());
    testsupport::writeFileBytes(folder / "b.exe", b.data(), b.size());
    sys.openResults = {42};

    EXPECT_EQ(run(), mb::IDOK);
    EXPECT_TRUE(http->started.empty());
    EXPECT_EQ(ui.ticks, 1);  // the first tick goes straight to the completion box
    EXPECT_EQ(sys.opened.size(), 1u);
}

TEST_F(DownloaderDialog, DamagedFileIsDeletedAndFetchedAgain)
{
    std::string a = randomBytes(5000, 3);
    serve({{"a.bin", a}});
    // Two damaged deliveries, then a good one: three attempts are allowed.
    EXPECT_EQ(run([](FixtureHttp &f) { f.damageTimes["a.bin"] = 2; }, u"P", 0), mb::IDOK);
    EXPECT_EQ(http->started.size(), 3u);
    std::string damaged = a;
    damaged[0] = static_cast<char>(damaged[0] ^ 0x5A);
    std::string expected = "a.bin: File size/crc mismatch. Received: (5000, " + std::to_string(checksumOf(damaged)) +
                           "), expected: (5000, " + std::to_string(checksumOf(a)) + ")\r\n";
    EXPECT_NE(log().find(expected), std::string::npos) << log();
    EXPECT_EQ(testsupport::readFileBytes(folder / "a.bin").size(), a.size());
}

TEST_F(DownloaderDialog, FourthAttemptEndsWithErrorDownloading)
{
    serve({{"a.bin", randomBytes(100, 4)}});
    EXPECT_EQ(run([](FixtureHttp &f) { f.damageTimes["a.bin"] = 99; }, u"P", 0), mb::IDCANCEL);
    EXPECT_EQ(dlg->exitCode(), ExitCode::DownloadFailed);
    EXPECT_EQ(http->started.size(), 3u);
    ASSERT_EQ(ui.boxes.size(), 1u);  // no "Download canceled" box after the error
    EXPECT_EQ(ui.boxes[0].caption, "Error");
    EXPECT_EQ(ui.boxes[0].text, "Error downloading a.bin. Please contact varnel-software.example for assistance.");
    EXPECT_FALSE(fs::exists(folder / "a.bin"));  // a file that failed its check is removed
    EXPECT_TRUE(sys.opened.empty());
}

TEST_F(DownloaderDialog, RetryAndCancelAnswers)
{
    struct Case {
        const char *name;
        int failures;
        std::vector<int> answers;
        int result;
        ExitCode exitCode;
        size_t transfers;
        bool retried;
    } cases[] = {
        // Retry resets the attempt count, so four failures answered with Retry still succeed.
        {"retry each failure",
         4,
         {mb::IDRETRY, mb::IDRETRY, mb::IDRETRY, mb::IDRETRY},
         mb::IDOK,
         ExitCode::Done,
         5,
         true},
        {"cancel the first failure", 1, {mb::IDCANCEL}, mb::IDCANCEL, ExitCode::DownloadFailed, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir t;
        fs::path fx = t.path() / "server", dl = t.path() / "dl";
        fs::create_directories(fx);
        fs::create_directories(dl);
        std::string bytes = "xyz";
        testsupport::writeFileBytes(fx / "f.bin", bytes.data(), bytes.size());
        std::string manifest = "Files=1\nf.bin=3," + std::to_string(checksumOf(bytes)) + "\n";
        testsupport::writeFileBytes(fx / "manifest.dat", manifest.data(), manifest.size());
        FakeSystem s;
        FakeUi u(s);
        u.answers = c.answers;
        App a(u, s, nullptr);
        a.makeCurrent();
        a.setLogPath(u16((dl / "downloader.log").string()));
        auto owned = std::make_unique<FixtureHttp>(fx, kBase);
        owned->failTimes["f.bin"] = c.failures;
        FixtureHttp *h = owned.get();
        DownloadDlg d(a, std::move(owned), u16(dl.string() + "/"), kBase, u"P", 0);
        EXPECT_EQ(d.DoModal(), c.result);
        EXPECT_EQ(d.exitCode(), c.exitCode);
        EXPECT_EQ(h->started.size(), c.transfers);
        EXPECT_EQ(u.countBoxes("The downloader was unable to reach the server. Please check"), c.answers.size());
        auto bytesLog = testsupport::readFileBytes(dl / "downloader.log");
        std::u16string text;
        for (size_t i = 0; i + 1 < bytesLog.size(); i += 2)
            text += static_cast<char16_t>(bytesLog[i] | bytesLog[i + 1] << 8);
        EXPECT_EQ(u8(text).find("Retrying...") != std::string::npos, c.retried);
        if (!c.retried) {  // a refused retry logs the client's last error and shows no cancel box
            EXPECT_NE(u8(text).find("Download: fixture failure"), std::string::npos);
        }
        EXPECT_EQ(u.countBoxes("Download canceled"), 0u);
        // Each box comes with the client's reason beside it, taken away again by a Retry.
        std::vector<std::string> notes;
        for (int answer : c.answers) {
            notes.push_back("Connection rejected");
            if (answer == mb::IDRETRY)
                notes.push_back("");
        }
        EXPECT_EQ(u.notes, notes);
    }
}

TEST_F(DownloaderDialog, ManifestUnreachableAsksAndFetchesAgainOnRetry)
{
    serve({{"a.exe", "abc"}});
    ui.answers = {mb::IDRETRY, mb::IDCANCEL};
    EXPECT_EQ(run([](FixtureHttp &f) { f.manifestFails = true; }, u"P", 0), mb::IDCANCEL);
    EXPECT_EQ(http->manifestFetches, 2);
    EXPECT_EQ(ui.countBoxes("The downloader was unable to reach the server.\n\nThis is usually"), 2u);
    EXPECT_TRUE(http->started.empty());
}

TEST_F(DownloaderDialog, ManifestWithoutCountIsFetchedAgainUntilCancel)
{
    // An error page in the manifest's place: each refusal is logged and the next fetch waits
    // twice as long (1, 2, 4, 8 s), not one tick.
    const std::string manifest = "<html><body>Maintenance</body></html>\r\n";
    testsupport::writeFileBytes(fixture / "manifest.dat", manifest.data(), manifest.size());
    ui.atTick[60] = [](DialogEvents &d) { d.OnCancel(); };  // 12 s of fake clock
    EXPECT_EQ(run(), mb::IDCANCEL);
    EXPECT_EQ(dlg->exitCode(), ExitCode::Canceled);
    EXPECT_EQ(http->manifestFetches, 4);
    EXPECT_EQ(ui.countBoxes("Download canceled"), 1u);
    const std::string text = log();
    for (const char *delay : {"1000 ms", "2000 ms", "4000 ms", "8000 ms"})
        EXPECT_NE(text.find("lists no files; fetching it again in " + std::string(delay)), std::string::npos)
            << delay << "\n"
            << text;
}

TEST_F(DownloaderDialog, UnsafeNamesAreAMalformedManifest)
{
    for (const char *name : {"../escape.exe", "/tmp/abs.exe", "sub/x.exe", "sub\\x.exe", "", ".", ".."}) {
        SCOPED_TRACE(name);
        testsupport::TempDir t;
        fs::path fx = t.path() / "server", dl = t.path() / "a" / "dl";
        fs::create_directories(fx);
        fs::create_directories(dl);
        std::string bytes = "abc";
        testsupport::writeFileBytes(fx / "ok.bin", bytes.data(), bytes.size());
        std::string manifest = "Files=2\nok.bin=3,294\n" + std::string(name) + "=3,294\n";
        testsupport::writeFileBytes(fx / "manifest.dat", manifest.data(), manifest.size());
        FakeSystem s;
        FakeUi u(s);
        App a(u, s, nullptr);
        a.makeCurrent();
        a.setLogPath(u16((dl / "downloader.log").string()));
        auto owned = std::make_unique<FixtureHttp>(fx, kBase);
        FixtureHttp *h = owned.get();
        DownloadDlg d(a, std::move(owned), u16(dl.string() + "/"), kBase, u"P", 0);
        EXPECT_EQ(d.DoModal(), mb::IDCANCEL);
        ASSERT_EQ(u.boxes.size(), 1u);
        EXPECT_EQ(u.boxes[0].text, "Error reading " + dl.string() + "/manifest.dat");
        EXPECT_TRUE(h->started.empty());
        EXPECT_EQ(d.files().size(), 1u);  // the entries before the bad line stay
        EXPECT_FALSE(fs::exists(t.path() / "a" / "escape.exe"));
    }
}

TEST_F(DownloaderDialog, CancelStopsTheTransferBeforeItsBox)
{
    // The user cancels while the first file is on its way. The transfer is cancelled before
    // the "Download canceled" box opens; the ticks that arrive while it is open (enough to
    // have finished the transfer) neither verify it nor start anything.
    struct Case {
        const char *name;
        std::vector<FixtureFile> files;
    } cases[] = {
        {"more files to fetch", {{"a.bin", "aaaa"}, {"b.exe", "bbbb"}}},
        {"last file: no installer", {{"a.exe", "aaaa"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir t;
        fs::path fx = t.path() / "server", dl = t.path() / "dl";
        fs::create_directories(fx);
        fs::create_directories(dl);
        std::string manifest = "Files=" + std::to_string(c.files.size()) + "\n";
        for (const FixtureFile &f : c.files) {
            testsupport::writeFileBytes(fx / f.name, f.bytes.data(), f.bytes.size());
            manifest +=
                f.name + "=" + std::to_string(f.bytes.size()) + "," + std::to_string(checksumOf(f.bytes)) + "\n";
        }
        testsupport::writeFileBytes(fx / "manifest.dat", manifest.data(), manifest.size());
        FakeSystem s;
        s.openResults = {42};
        FakeUi u(s);
        u.ticksInsideBoxes = 6;
        u.atTick[2] = [](DialogEvents &d) { d.OnCancel(); };
        App a(u, s, nullptr);
        a.makeCurrent();
        a.setLogPath(u16((dl / "downloader.log").string()));
        auto owned = std::make_unique<FixtureHttp>(fx, kBase);
        FixtureHttp *h = owned.get();
        DownloadDlg d(a, std::move(owned), u16(dl.string() + "/"), kBase, u"P", 0);
        EXPECT_EQ(d.DoModal(), mb::IDCANCEL);
        EXPECT_EQ(d.exitCode(), ExitCode::Canceled);
        EXPECT_EQ(h->started, std::vector<std::string>{c.files[0].name});
        EXPECT_EQ(h->cancels, 1);
        EXPECT_FALSE(d.files()[0].done);
        EXPECT_FALSE(fs::exists(dl / c.files[0].name));
        EXPECT_TRUE(s.opened.empty());
        ASSERT_EQ(u.boxes.size(), 1u);
        EXPECT_EQ(u.boxes[0].text, "Download canceled");
    }
}

TEST_F(DownloaderDialog, InstallerAnswers)
{
    struct Case {
        const char *name;
        std::vector<int> openResults;
        std::vector<int> answers;  // after the completion box
        int result;
        std::vector<std::string> opened;
        std::string errorBox;
    } cases[] = {
        {"first starts", {42}, {}, mb::IDOK, {"one.exe"}, ""},
        {"denied, yes, starts", {5, 42}, {mb::IDYES}, mb::IDOK, {"one.exe", "one.exe"}, ""},
        {"denied, no, second starts", {5, 42}, {mb::IDNO}, mb::IDOK, {"one.exe", "two.EXE"}, ""},
        {"denied twice, no, no", {5, 5}, {mb::IDNO, mb::IDNO}, mb::IDOK, {"one.exe", "two.EXE"}, ""},
        {"other failure", {2}, {}, mb::IDCANCEL, {"one.exe"}, "Errore 2 avviando "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir t;
        fs::path fx = t.path() / "server", dl = t.path() / "dl";
        fs::create_directories(fx);
        fs::create_directories(dl);
        std::string manifest = "Files=3\none.exe=3,294\nreadme.txt=3,294\ntwo.EXE=3,294\n";
        testsupport::writeFileBytes(fx / "manifest.dat", manifest.data(), manifest.size());
        for (const char *n : {"one.exe", "readme.txt", "two.EXE"})
            testsupport::writeFileBytes(dl / n, "abc", 3);
        FakeSystem s;
        s.openResults = c.openResults;
        FakeUi u(s);
        u.answers = {mb::IDOK};
        u.answers.insert(u.answers.end(), c.answers.begin(), c.answers.end());
        App a(u, s, nullptr);
        a.makeCurrent();
        a.setLogPath(u16((dl / "downloader.log").string()));
        DownloadDlg d(a, std::make_unique<FixtureHttp>(fx, kBase), u16(dl.string() + "/"), kBase, u"P", 0);
        EXPECT_EQ(d.DoModal(), c.result);
        std::vector<std::string> opened;
        for (const auto &p : s.opened)
            opened.push_back(fs::path(u8(p)).filename().string());
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(u.countBoxes("Installation was canceled or timed out."), c.answers.size());
        if (!c.errorBox.empty()) {
            EXPECT_EQ(u.boxes.back().text, c.errorBox + (dl / "one.exe").string());
            EXPECT_EQ(u.countBoxes("Download canceled"), 0u);
        }
    }
}
