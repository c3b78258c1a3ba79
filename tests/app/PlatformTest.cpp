// The Linux layer under the downloader: installer start and its result codes, the download
// folder's fallbacks, the mount point, the single-instance marker and the terminal front end.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "AppTestDoubles.h"
#include "platform/Platform.h"
#include "support/TestSupport.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

// Sets environment variables for the life of the object and restores them afterwards.
class EnvGuard {
public:
    void set(const char *name, const std::string &value)
    {
        remember(name);
        setenv(name, value.c_str(), 1);
    }
    void unset(const char *name)
    {
        remember(name);
        unsetenv(name);
    }
    ~EnvGuard()
    {
        for (auto &s : m_saved) {
            if (s.had)
                setenv(s.name.c_str(), s.value.c_str(), 1);
            else
                unsetenv(s.name.c_str());
        }
    }

private:
    struct Saved {
        std::string name, value;
        bool had;
    };
    void remember(const char *name)
    {
        const char *v = std::getenv(name);
        m_saved.push_back({name, v ? v : "", v != nullptr});
    }
    std::vector<Saved> m_saved;
};

std::string waitForLine(const fs::path &file)
{
    for (int i = 0; i < 100; ++i) {
        std::ifstream in(file);
        std::string line;
        if (std::getline(in, line))
            return line;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::string();
}

}  // namespace

TEST(DownloaderPlatform, ShellOpenResults)
{
    testsupport::TempDir tmp;
    fs::path dir = tmp.path() / "dl";
    fs::create_directories(dir);
    fs::path installer = dir / "setup.exe";
    testsupport::writeFileBytes(installer, "MZ", 2);
    fs::path record = tmp.path() / "record.txt";
    fs::path recorder = tmp.path() / "recorder.sh";
    fs::path go = tmp.path() / "go";
    // The opener waits until the test lets it go; had the start waited for the opener, it would
    // give up after 10 s and record that instead.
    std::ofstream(recorder) << "#!/bin/sh\nfor i in $(seq 200); do [ -e '" << go.string()
                            << "' ] && break; sleep 0.05; done\n[ -e '" << go.string() << "' ] || { echo waited > '"
                            << record.string() << "'; exit; }\nprintf '%s|%s\\n' \"$(pwd -P)\" \"$1\" > '"
                            << record.string() << "'\n";
    fs::permissions(recorder, fs::perms::owner_all);
    fs::path notExecutable = tmp.path() / "plain.sh";
    testsupport::writeFileBytes(notExecutable, "#!/bin/sh\n", 10);

    struct Case {
        const char *label;
        std::string command;
        fs::path file, folder;
        int result;  // 0: above 32
    } cases[] = {
        {"started", recorder.string(), installer, dir, 0},
        {"file missing", recorder.string(), dir / "absent.exe", dir, 2},
        {"folder missing", recorder.string(), installer, tmp.path() / "nowhere", 3},
        {"no opener", (tmp.path() / "no-such-opener").string(), installer, dir, 31},
        {"opener not executable", notExecutable.string(), installer, dir, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        platform::PosixOptions o;
        o.openCommand = c.command;
        platform::PosixSystem sys(o);
        int r = sys.shellOpen(u16(c.file.string()), u16(c.folder.string() + "/"));
        if (c.result == 0) {
            EXPECT_GT(r, 32);
            testsupport::writeFileBytes(go, "", 0);
            EXPECT_EQ(waitForLine(record), fs::canonical(dir).string() + "|" + installer.string());
        } else {
            EXPECT_EQ(r, c.result);
        }
    }
}

TEST(DownloaderPlatform, DownloadFolderFallbacks)
{
    testsupport::TempDir tmp;
    fs::path home = tmp.path() / "home";
    fs::create_directories(home / ".config");
    EnvGuard env;
    env.set("HOME", home.string());
    env.unset("XDG_CONFIG_HOME");
    env.unset("XDG_DOWNLOAD_DIR");
    env.unset("XDG_DESKTOP_DIR");
    env.set("TMPDIR", (tmp.path() / "t").string());
    platform::PosixSystem sys;

    EXPECT_EQ(u8(sys.downloadsFolder()), (tmp.path() / "t").string());  // nothing else exists
    fs::create_directories(home / "Desktop");
    EXPECT_EQ(u8(sys.downloadsFolder()), (home / "Desktop").string());
    fs::create_directories(home / "Downloads");
    EXPECT_EQ(u8(sys.downloadsFolder()), (home / "Downloads").string());
    fs::create_directories(home / "Telechargements");
    std::ofstream(home / ".config" / "user-dirs.dirs") << "# written by a test\n"
                                                          "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                          "XDG_DOWNLOAD_DIR=\"$HOME/Telechargements/\"\n";
    EXPECT_EQ(u8(sys.downloadsFolder()), (home / "Telechargements").string());
}

TEST(DownloaderPlatform, DriveIsTheMountPoint)
{
    if (!testsupport::haveProgram("df"))
        GTEST_SKIP() << "df not found";
    testsupport::TempDir tmp;
    auto r = testsupport::runCommand("df --output=target '" + tmp.path().string() + "' | tail -n 1");
    ASSERT_EQ(r.exitCode, 0);
    platform::PosixSystem sys;
    EXPECT_EQ(u8(sys.driveOf(u16(tmp.path().string() + "/"))) + "\n", r.out);
    uint64_t freeBytes = 0;
    EXPECT_TRUE(sys.freeBytesAvailable(u16(tmp.path().string()), freeBytes));
    EXPECT_FALSE(sys.freeBytesAvailable(u16((tmp.path() / "absent").string()), freeBytes));
}

TEST(DownloaderPlatform, SingleInstanceMarkerAndBringForward)
{
    testsupport::TempDir tmp;
    fs::permissions(tmp.path(), fs::perms::owner_all, fs::perm_options::replace);
    EnvGuard env;
    env.set("XDG_RUNTIME_DIR", tmp.path().string());
    const std::u16string address = u"https://h.example/r/jtf/cs/2505/";
    EXPECT_EQ(fs::path(platform::instanceMarkerBase(address)).parent_path(), tmp.path());
    platform::PosixSystem first, second;
    ASSERT_TRUE(first.claimInstance(address));
    EXPECT_FALSE(second.claimInstance(address));
    EXPECT_TRUE(second.claimInstance(u"https://h.example/r/jtf/cs/2506/"));  // another release
    second.releaseInstance();
    EXPECT_TRUE(fs::exists(platform::instanceMarkerBase(address) + ".lock"));

    // The first copy's dialog listens; the second copy calls it forward.
    FakeSystem fs_;
    platform::TerminalOptions o;
    o.out = std::tmpfile();
    platform::TerminalUi ui(o);
    struct Dialog : DialogEvents {
        platform::TerminalUi *ui;
        FakeSystem *sys;
        const std::u16string *address;
        int ticks = 0;
        bool OnInitDialog() override
        {
            ui->setWindowProperty(*address, true);
            ui->setTimer(100, 20);
            return true;
        }
        void OnTimer(unsigned) override
        {
            if (++ticks == 2)
                platform::PosixSystem().bringRunningInstanceForward(*address);
            if (ticks == 10)
                ui->endDialog(1);
        }
        void OnCancel() override {}
        void OnSysCommand(unsigned) override {}
        void OnDestroy() override { ui->setWindowProperty(*address, false); }
    } dialog;
    dialog.ui = &ui;
    dialog.sys = &fs_;
    dialog.address = &address;
    EXPECT_EQ(ui.runModal(dialog, u"Caption"), 1);
    EXPECT_EQ(ui.broughtForward(), 1u);
    first.releaseInstance();
    EXPECT_TRUE(second.claimInstance(address));
    second.releaseInstance();
    EXPECT_TRUE(fs::is_empty(tmp.path()));  // marker and socket are gone with their holders
    std::fclose(o.out);
}

// The marker folder belongs to the user: the runtime folder when it is private, else a folder
// of the user's own (user id in its name, mode 0700) in the temporary folder.
TEST(DownloaderPlatform, InstanceMarkerFolderIsTheUsers)
{
    testsupport::TempDir runtime, tmp;
    const std::string own = (tmp.path() / ("orvane-downloader-" + std::to_string(getuid()))).string();
    struct Case {
        const char *label;
        bool runtimeSet;
        fs::perms runtimePerms;
        std::string folder;
    } cases[] = {
        {"private runtime folder", true, fs::perms::owner_all, runtime.path().string()},
        {"runtime folder others may enter", true,
         fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
             fs::perms::others_exec,
         own},
        {"no runtime folder", false, fs::perms::owner_all, own},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EnvGuard env;
        fs::permissions(runtime.path(), c.runtimePerms, fs::perm_options::replace);
        if (c.runtimeSet)
            env.set("XDG_RUNTIME_DIR", runtime.path().string());
        else
            env.unset("XDG_RUNTIME_DIR");
        env.set("TMPDIR", tmp.path().string());
        const std::string base = platform::instanceMarkerBase(u"https://h.example/r/jtf/2505/");
        EXPECT_EQ(fs::path(base).parent_path().string(), c.folder);
        struct stat st;
        ASSERT_EQ(lstat(c.folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // A folder of that name that others may enter is not used.
    fs::permissions(own, fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
    EnvGuard env;
    env.unset("XDG_RUNTIME_DIR");
    env.set("TMPDIR", tmp.path().string());
    EXPECT_EQ(platform::instanceMarkerBase(u"https://h.example/r/jtf/2505/"), "");
}

TEST(DownloaderPlatform, MessageBoxAnswersFromList)
{
    struct Case {
        std::vector<std::string> answers;
        unsigned type;
        int answer;
        std::string complaint;  // on standard error
    } cases[] = {
        {{}, mb::RETRYCANCEL | mb::ICONERROR, mb::IDCANCEL, ""},
        {{}, mb::YESNO, mb::IDNO, ""},
        {{}, mb::OK, mb::IDOK, ""},
        {{"Retry"}, mb::RETRYCANCEL, mb::IDRETRY, ""},
        {{"yes"}, mb::YESNO, mb::IDYES, ""},
        // Not one of its buttons, or no answer at all: said so, then the safe answer.
        {{"yes"},
         mb::RETRYCANCEL,
         mb::IDCANCEL,
         "DOWNLOADER_ANSWERS: \"yes\" does not answer this box; the answer is Cancel.\n"},
        {{"bogus"},
         mb::YESNO,
         mb::IDNO,
         "DOWNLOADER_ANSWERS: \"bogus\" is not an answer (ok, cancel, retry, yes, no); the answer is No.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answers.empty() ? "none" : c.answers[0]);
        platform::TerminalOptions o;
        o.out = std::tmpfile();
        o.answers = c.answers;
        platform::TerminalUi ui(o);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ui.messageBox(u"Text", u"Caption", c.type), c.answer);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.complaint);
        std::rewind(o.out);
        char buf[256] = {};
        size_t n = std::fread(buf, 1, sizeof buf - 1, o.out);
        EXPECT_NE(std::string(buf, n).find("[Caption] Text"), std::string::npos);
        std::fclose(o.out);
    }
}

TEST(DownloaderPlatform, InterruptCancelsTheDialog)
{
    platform::TerminalOptions o;
    o.out = std::tmpfile();
    platform::TerminalUi ui(o);
    struct Dialog : DialogEvents {
        platform::TerminalUi *ui;
        int ticks = 0, cancels = 0;
        bool OnInitDialog() override { return ui->setTimer(100, 10) != 0; }
        void OnTimer(unsigned) override
        {
            if (++ticks == 1)
                std::raise(SIGINT);
            if (ticks == 500)
                ui->endDialog(1);  // never cancelled: give up
        }
        void OnCancel() override
        {
            ++cancels;
            ui->endDialog(mb::IDCANCEL);
        }
        void OnSysCommand(unsigned) override {}
        void OnDestroy() override {}
    } dialog;
    dialog.ui = &ui;
    EXPECT_EQ(ui.runModal(dialog, u"Caption"), mb::IDCANCEL);
    EXPECT_EQ(dialog.cancels, 1);
    // Outside the dialog Ctrl-C has its usual meaning again.
    struct sigaction now;
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    std::fclose(o.out);
}
