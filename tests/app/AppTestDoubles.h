// Test doubles for the downloader: a scripted window host, a system with a hand-turned clock,
// and an HTTP client that serves a release from a fixture folder with scripted faults.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Host.h"
#include "HttpPort.h"
#include "WideText.h"
#include "platform/Platform.h"

namespace apptest {

inline std::u16string u16(const std::string &s) { return wtext::fromUtf8(s); }
inline std::string u8(const std::u16string &s) { return wtext::toUtf8(s); }

// The manifest's checksum of a file's bytes: each byte, or its offset when it is 0, summed.
inline uint32_t checksumOf(const std::string &bytes)
{
    uint32_t sum = 0;
    for (size_t k = 0; k < bytes.size(); ++k)
        sum += static_cast<unsigned char>(bytes[k]) ? static_cast<unsigned char>(bytes[k]) : static_cast<uint32_t>(k);
    return sum;
}

struct ExitCalled : std::runtime_error {
    explicit ExitCalled(int c) : std::runtime_error("exit"), code(c) {}
    int code;
};

class FakeSystem : public SystemServices {
public:
    uint32_t tick = 5000;
    int hours = 1, minutes = 2, seconds = 3;
    std::u16string downloads;
    bool freeKnown = true;
    uint64_t freeBytes = UINT64_MAX;
    // Results of shellOpen in order; when they run out, the real opener runs with openCommand.
    std::vector<int> openResults;
    std::string openCommand;
    std::vector<std::u16string> opened;
    bool claimed = true;  // what claimInstance answers: false when another copy runs
    bool forwardReached = true;  // whether that copy could be asked to come forward
    int forwardRequests = 0;

    uint32_t tickCount() override { return tick; }
    void localTimeOfDay(int &h, int &m, int &s) override
    {
        h = hours;
        m = minutes;
        s = seconds;
    }
    std::u16string downloadsFolder() override { return downloads; }
    bool freeBytesAvailable(const std::u16string &, uint64_t &b) override
    {
        b = freeBytes;
        return freeKnown;
    }
    std::u16string driveOf(const std::u16string &) override { return u"/mnt/small"; }
    bool claimInstance(const std::u16string &) override { return claimed; }
    void releaseInstance() override {}
    bool bringRunningInstanceForward(const std::u16string &) override
    {
        ++forwardRequests;
        return forwardReached;
    }
    int shellOpen(const std::u16string &file, const std::u16string &folder) override
    {
        opened.push_back(file);
        if (!openResults.empty()) {
            int r = openResults.front();
            openResults.erase(openResults.begin());
            return r;
        }
        platform::PosixOptions o;
        o.openCommand = openCommand;
        return platform::PosixSystem(o).shellOpen(file, folder);
    }
    [[noreturn]] void exitProcess(int code) override { throw ExitCalled(code); }
};

struct Box {
    std::string caption, text;
    unsigned type;
    int answer;
    int progressShown;  // the bar's position when the box opened (-1: never set)
};

// Runs a dialog by calling its timer directly, 200 ms of fake clock per tick.
class FakeUi : public UiHost {
public:
    explicit FakeUi(FakeSystem &sys) : m_sys(sys) {}

    std::vector<int> answers;  // message-box answers in order; then the safe default
    int ticksInsideBoxes = 0;  // timer ticks that arrive while each box is open
    std::map<int, std::function<void(DialogEvents &)>> atTick;  // actions before tick n (1-based)
    int maxTicks = 2000;

    std::vector<Box> boxes;
    std::map<int, std::vector<std::string>> texts;  // every text each control showed
    std::vector<int> progress;
    std::vector<std::string> notes;  // every note shown, empty ones (removals) included
    bool propertySet = false, propertyRemoved = false;
    int ticks = 0;
    int result = 0;

    int messageBox(const std::u16string &text, const std::u16string &caption, unsigned type) override
    {
        for (int i = 0; i < ticksInsideBoxes && m_dialog && m_timer; ++i)
            tickOnce();
        unsigned buttons = type & 0xF;
        int a = buttons == mb::RETRYCANCEL ? mb::IDCANCEL : buttons == mb::YESNO ? mb::IDNO : mb::IDOK;
        if (!answers.empty()) {
            a = answers.front();
            answers.erase(answers.begin());
        }
        boxes.push_back({u8(caption), u8(text), type, a, progress.empty() ? -1 : progress.back()});
        return a;
    }
    int runModal(DialogEvents &dialog, const std::u16string &) override
    {
        m_dialog = &dialog;
        dialog.OnInitDialog();
        while (!m_ended && ticks < maxTicks && m_timer)
            tickOnce();
        dialog.OnDestroy();
        m_dialog = nullptr;
        return result;
    }
    bool hasWindow() const override { return m_dialog != nullptr; }
    void endDialog(int r) override
    {
        m_ended = true;
        result = r;
    }
    unsigned setTimer(unsigned id, unsigned periodMs) override
    {
        m_timer = id;
        m_period = periodMs;
        return id;
    }
    void killTimer(unsigned) override { m_timer = 0; }
    void appendSystemMenu(unsigned, const std::u16string &) override {}
    void setItemText(int id, const std::u16string &t) override { texts[id].push_back(u8(t)); }
    void setProgressPos(int p) override { progress.push_back(p); }
    void setPanel(const std::vector<std::u16string> &, uint32_t) override {}
    void setWindowProperty(const std::u16string &, bool present) override
    {
        (present ? propertySet : propertyRemoved) = true;
    }
    void showNote(const std::u16string &line) override { notes.push_back(u8(line)); }

    size_t countBoxes(const std::string &textPrefix) const
    {
        size_t n = 0;
        for (const Box &b : boxes)
            n += b.text.compare(0, textPrefix.size(), textPrefix) == 0;
        return n;
    }

private:
    void tickOnce()
    {
        ++ticks;
        m_sys.tick += m_period;
        if (auto it = atTick.find(ticks); it != atTick.end())
            it->second(*m_dialog);
        if (m_dialog && !m_ended)
            m_dialog->OnTimer(m_timer);
    }

    FakeSystem &m_sys;
    DialogEvents *m_dialog = nullptr;
    bool m_ended = false;
    unsigned m_timer = 0;
    unsigned m_period = 0;
};

// Serves "<base><name>" from fixture/<name>. A task reports 40 and 80 percent on its first polls
// and finishes on the third, writing the file (or a damaged copy, or nothing) at that moment.
class FixtureHttp : public HttpPort {
public:
    FixtureHttp(std::filesystem::path fixture, std::u16string base)
        : m_fixture(std::move(fixture)), m_base(std::move(base))
    {
    }

    std::map<std::string, int> damageTimes;  // transfers of a name that deliver damaged bytes
    std::map<std::string, int> failTimes;  // transfers of a name that end with result false
    bool manifestFails = false;
    std::vector<std::string> started;  // names of the files whose transfer ran
    int cancels = 0;
    int manifestFetches = 0;

    bool Download(const char16_t *url, const char16_t *localPath) override
    {
        ++manifestFetches;
        m_lastError = u"Download: fixture";
        if (manifestFails)
            return false;
        return copy(nameOf(url), localPath, false);
    }
    DownloadTask *DownloadAsync(const char16_t *url, const char16_t *localPath) override
    {
        return new Task(*this, nameOf(url), localPath);
    }
    bool CloseAllConnections() override { return true; }
    void SetServeFromCache(bool) override {}
    const char16_t *LastErrorText() override { return m_lastError.c_str(); }

private:
    class Task : public DownloadTask {
    public:
        Task(FixtureHttp &h, std::string name, std::u16string local)
            : m_h(h), m_name(std::move(name)), m_local(std::move(local))
        {
        }
        bool Run() override
        {
            m_status = 4;
            m_h.started.push_back(m_name);
            return true;
        }
        bool Cancel() override
        {
            if (m_status != 4)
                return false;
            ++m_h.cancels;
            m_status = 6;
            return true;
        }
        bool IsFinished() override
        {
            if (m_status == 4 && ++m_polls >= 3)
                finish();
            return m_status >= 5;
        }
        int StatusCode() override { return m_status; }
        uint32_t PercentDone() override { return m_status >= 5 ? 100 : 40 * m_polls; }
        bool GetResultBool() override { return m_result; }

    private:
        void finish()
        {
            m_status = 7;
            if (m_h.failTimes[m_name] > 0) {
                --m_h.failTimes[m_name];
                m_h.m_lastError = u"Download: fixture failure\n  ConnectFailReason: Connection rejected\n--Download";
                m_result = false;
                return;
            }
            bool damage = m_h.damageTimes[m_name] > 0;
            if (damage)
                --m_h.damageTimes[m_name];
            m_result = m_h.copy(m_name, m_local.c_str(), damage);
        }
        FixtureHttp &m_h;
        std::string m_name;
        std::u16string m_local;
        int m_status = 2;
        int m_polls = 0;
        bool m_result = false;
    };

    std::string nameOf(const char16_t *url) const
    {
        std::u16string u(url);
        return u8(u.compare(0, m_base.size(), m_base) == 0 ? u.substr(m_base.size()) : u);
    }
    bool copy(const std::string &name, const char16_t *localPath, bool damage);

    std::filesystem::path m_fixture;
    std::u16string m_base;
    std::u16string m_lastError;
};

inline bool FixtureHttp::copy(const std::string &name, const char16_t *localPath, bool damage)
{
    std::error_code ec;
    std::filesystem::path src = m_fixture / name;
    std::filesystem::path dst = u8(localPath);
    if (!std::filesystem::is_regular_file(src, ec))
        return false;
    std::filesystem::copy_file(src, dst, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        return false;
    if (damage) {
        std::FILE *f = std::fopen(dst.c_str(), "r+b");
        if (!f)
            return false;
        int c = std::fgetc(f);
        std::fseek(f, 0, SEEK_SET);
        std::fputc(c ^ 0x5A, f);
        std::fclose(f);
    }
    return true;
}

}  // namespace apptest
