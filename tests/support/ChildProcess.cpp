// See ChildProcess.h.
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "support/NginxServer.h"

namespace testsupport {

bool ChildProcess::start(const std::vector<std::string> &argv, const std::filesystem::path &errFile)
{
    stop();
    if (argv.empty())
        return false;
    // Everything the child needs is prepared before fork: the test program may have threads.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const int errFd = errFile.empty() ? -1 : open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = fork();
    if (pid == 0) {
        // A test program that crashes skips every destructor: the server must not outlive it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (errFd >= 0) {
            dup2(errFd, 1);
            dup2(errFd, 2);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    if (errFd >= 0)
        close(errFd);
    if (pid < 0)
        return false;
    m_pid = pid;
    return true;
}

bool ChildProcess::running()
{
    if (m_pid <= 0)
        return false;
    if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
        m_pid = -1;
        return false;
    }
    return true;
}

void ChildProcess::stop()
{
    if (m_pid <= 0)
        return;
    // A clean shutdown first, so logs are complete and workers go with their parent.
    kill(m_pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

bool startListening(ChildProcess &child, const std::vector<std::string> &argv, uint32_t port,
                    const std::filesystem::path &errFile)
{
    if (!child.start(argv, errFile))
        return false;
    // Generous: a python3 peer can take tens of seconds to start on a loaded machine.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        if (waitListening("127.0.0.1", port, 0))
            return true;
        if (!child.running())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    child.stop();
    return false;
}

}  // namespace testsupport
