// A server program a test runs in the foreground: started with its arguments, its output
// kept in a file, stopped (SIGTERM, then SIGKILL) and reaped by the destructor at the latest; it
// also ends when the test program dies without running destructors.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // argv[0] is looked up on PATH; standard output and error go to errFile when one is given.
    bool start(const std::vector<std::string> &argv, const std::filesystem::path &errFile = {});
    // False once the program has ended (it is reaped then).
    bool running();
    void stop();

private:
    int m_pid = -1;
};

// Starts the program and waits up to 20 s until 127.0.0.1:port accepts connections; false (and the
// program stopped) when it ended or never listened.
bool startListening(ChildProcess &child, const std::vector<std::string> &argv, uint32_t port,
                    const std::filesystem::path &errFile = {});

}  // namespace testsupport
