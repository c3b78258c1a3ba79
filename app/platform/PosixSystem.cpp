// System services of the downloader on Linux: clock, folders, free space, the single-instance
// marker (an flock'ed file named by a hash of the release address, in a folder of the user's
// own) and starting the installer.
#include "Platform.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "WideText.h"

namespace platform {

namespace {

std::string envOr(const char *name, const std::string &fallback)
{
    const char *v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

bool isDirectory(const std::string &path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string homeFolder() { return envOr("HOME", std::string()); }

// The value of key in the XDG user-dirs file, with a leading $HOME expanded; empty when absent.
std::string userDir(const char *key)
{
    if (const char *v = std::getenv(key); v && *v)
        return v;
    std::string home = homeFolder();
    std::string config = envOr("XDG_CONFIG_HOME", home.empty() ? std::string() : home + "/.config");
    if (config.empty())
        return std::string();
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line, prefix = std::string(key) + "=";
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        return value;
    }
    return std::string();
}

std::string stripTrailingSlashes(std::string s)
{
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

uint64_t fnv1a64(const std::string &s)
{
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

// ShellExecute's result codes for the failures an opener can meet here.
enum : int { kStarted = 42, kFileNotFound = 2, kPathNotFound = 3, kAccessDenied = 5, kNoAssociation = 31 };

}  // namespace

std::u16string programPath(int argc, char **argv)
{
    if (argc > 1) {
        std::string text;
        for (int i = 1; i < argc; ++i) {
            if (i > 1)
                text += ' ';
            text += argv[i];
        }
        return wtext::fromUtf8(text);
    }
    return argc > 0 && argv[0] ? wtext::fromUtf8(argv[0]) : std::u16string();
}

namespace {

// A real folder (not a link) of this user that nobody else may enter.
bool isPrivateFolder(const std::string &path)
{
    struct stat st;
    return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & 077) == 0;
}

// The user's runtime folder; without one, a folder of the user's own (user id in the name,
// mode 0700) in the temporary folder, so that copies run by other users never meet ours.
// Empty when neither can be had.
std::string instanceFolder()
{
    std::string runtime = stripTrailingSlashes(envOr("XDG_RUNTIME_DIR", std::string()));
    if (isPrivateFolder(runtime))
        return runtime;
    std::string own = stripTrailingSlashes(envOr("TMPDIR", "/tmp")) + "/orvane-downloader-" + std::to_string(getuid());
    if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string();
    return isPrivateFolder(own) ? own : std::string();
}

}  // namespace

bool sendWithoutSignal(int fd, const void *data, size_t n)
{
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

std::string instanceMarkerBase(const std::u16string &name)
{
    std::string dir = instanceFolder();
    if (dir.empty())
        return std::string();
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a64(wtext::toUtf8(name))));
    return dir + "/orvane-downloader-" + hex;
}

bool instanceSocketAddress(const std::u16string &name, std::string &path, ::sockaddr_un &addr)
{
    const std::string base = instanceMarkerBase(name);
    path = base.empty() ? base : base + ".sock";
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::u16string baseAddressFromEnvironment()
{
    const std::string base = envOr("DOWNLOADER_BASE_URL", std::string());
    if (base.empty())
        return std::u16string();
    if (!wtext::startsWithNoCase(wtext::fromUtf8(base), u"https://")) {
        std::fprintf(stderr, "DOWNLOADER_BASE_URL: \"%s\" is not an https:// address; the built-in server is used.\n",
                     base.c_str());
        return std::u16string();
    }
    return wtext::fromUtf8(base);
}

PosixOptions posixOptionsFromEnvironment()
{
    PosixOptions o;
    o.openCommand = envOr("DOWNLOADER_OPEN_COMMAND", o.openCommand);
    return o;
}

PosixSystem::PosixSystem(PosixOptions options) : m_options(std::move(options)) {}

PosixSystem::~PosixSystem() { releaseInstance(); }

uint32_t PosixSystem::tickCount()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

void PosixSystem::localTimeOfDay(int &hours, int &minutes, int &seconds)
{
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    hours = t.tm_hour;
    minutes = t.tm_min;
    seconds = t.tm_sec;
}

std::u16string PosixSystem::downloadsFolder()
{
    std::string home = homeFolder();
    std::string candidates[] = {
        userDir("XDG_DOWNLOAD_DIR"),
        home.empty() ? std::string() : home + "/Downloads",
        userDir("XDG_DESKTOP_DIR"),
        home.empty() ? std::string() : home + "/Desktop",
    };
    for (const std::string &c : candidates)
        if (isDirectory(c))
            return wtext::fromUtf8(stripTrailingSlashes(c));
    return wtext::fromUtf8(stripTrailingSlashes(envOr("TMPDIR", "/tmp")));
}

bool PosixSystem::freeBytesAvailable(const std::u16string &folder, uint64_t &bytes)
{
    struct statvfs st;
    if (statvfs(wtext::toUtf8(folder).c_str(), &st) != 0)
        return false;
    bytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    return true;
}

std::u16string PosixSystem::driveOf(const std::u16string &folder)
{
    char resolved[PATH_MAX];
    if (!realpath(wtext::toUtf8(folder).c_str(), resolved))
        return folder;
    std::string path = resolved;
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return folder;
    // Climb while the parent is on the same device; the last folder reached is the mount point.
    while (path != "/") {
        std::string parent = path.substr(0, path.rfind('/'));
        if (parent.empty())
            parent = "/";
        struct stat pst;
        if (stat(parent.c_str(), &pst) != 0 || pst.st_dev != st.st_dev)
            break;
        path = parent;
    }
    return wtext::fromUtf8(path);
}

bool PosixSystem::claimInstance(const std::u16string &name)
{
    releaseInstance();
    const std::string base = instanceMarkerBase(name);
    if (base.empty())
        return true;  // no marker can be made: nothing shows that another copy runs
    const std::string path = base + ".lock";
    // The holder removes the marker when it ends; a lock won on a file that was removed
    // meanwhile counts for nothing, so the claim is made again on the new file.
    for (int attempt = 0; attempt < 10; ++attempt) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return true;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            close(fd);
            return err != EWOULDBLOCK;
        }
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev) {
            m_lockFd = fd;
            m_lockPath = path;
            return true;
        }
        close(fd);
    }
    return true;
}

void PosixSystem::releaseInstance()
{
    if (m_lockFd >= 0) {
        // Removed while still locked: a copy that opened it meanwhile sees it gone and retries.
        unlink(m_lockPath.c_str());
        close(m_lockFd);
        m_lockFd = -1;
        m_lockPath.clear();
    }
}

bool PosixSystem::bringRunningInstanceForward(const std::u16string &name)
{
    std::string path;
    struct sockaddr_un addr;
    if (!instanceSocketAddress(name, path, addr))
        return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The connection is the request: the first copy may close its end before reading, which
    // fails the send without a signal, and it has still been asked.
    const bool asked = connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) == 0;
    if (asked) {
        const char msg[] = "forward\n";
        sendWithoutSignal(fd, msg, sizeof msg - 1);
    }
    close(fd);
    return asked;
}

int PosixSystem::shellOpen(const std::u16string &file, const std::u16string &folder)
{
    std::string path = wtext::toUtf8(file), dir = wtext::toUtf8(folder);
    if (!dir.empty() && !isDirectory(dir))
        return kPathNotFound;
    if (access(path.c_str(), F_OK) != 0)
        return errno == EACCES ? kAccessDenied : kFileNotFound;
    if (access(path.c_str(), R_OK) != 0)
        return kAccessDenied;

    // The grandchild runs the opener; the child ends at once, so nobody waits for the opener.
    // A close-on-exec pipe carries the errno of a failed exec back.
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0)
        return 0;
    pid_t child = fork();
    if (child < 0) {
        close(pipefd[0]);
        close(pipefd[1]);
        return 0;
    }
    if (child == 0) {
        close(pipefd[0]);
        pid_t grandchild = fork();
        if (grandchild != 0)
            _exit(grandchild < 0 ? 1 : 0);
        setsid();
        int err = 0;
        if (!dir.empty() && chdir(dir.c_str()) != 0) {
            err = errno;
        } else {
            std::string command = m_options.openCommand;
            char *args[] = {command.data(), path.data(), nullptr};
            execvp(args[0], args);
            err = errno;
        }
        ssize_t n = write(pipefd[1], &err, sizeof err);
        (void)n;
        _exit(127);
    }
    close(pipefd[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t got;
    do {
        got = read(pipefd[0], &err, sizeof err);
    } while (got < 0 && errno == EINTR);
    close(pipefd[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 0;
    if (got != static_cast<ssize_t>(sizeof err))
        return kStarted;
    if (err == EACCES || err == EPERM)
        return kAccessDenied;
    if (err == ENOENT)
        return kNoAssociation;
    return kNoAssociation;
}

void PosixSystem::exitProcess(int code)
{
    std::fflush(nullptr);
    std::exit(code);
}

}  // namespace platform
