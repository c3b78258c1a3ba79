// A scripted test server: its script is written into a private folder and run in the background
// by an interpreter; the script reports its port in the file portFile() (or as a line of its own on
// standard output), may log to logFile(), and is stopped by the destructor (or with the test
// program, should that die first).
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace testsupport {

class ScriptServer {
public:
    enum class PortReport {
        File,  // the number alone in portFile()
        OutputLine,  // the first line of standard output made of numbers alone (flushed): one per listener
    };

    explicit ScriptServer(PortReport how = PortReport::File) : m_how(how) {}
    ScriptServer(const ScriptServer &) = delete;
    ScriptServer &operator=(const ScriptServer &) = delete;

    // Writes the script text into dir() and runs `interpreter script args...`; waits up to 35 s for
    // the port. False (and nothing left running) when the server never reported a port.
    bool start(const std::string &scriptText, const std::vector<std::string> &args,
               const std::string &interpreter = "python3");
    // The same for a script kept in a file of its own.
    bool startFile(const std::filesystem::path &script, const std::vector<std::string> &args,
                   const std::string &interpreter = "python3");
    void stop();

    // The (first) port the script reported; 0 before start or when it failed.
    int port() const { return m_ports.empty() ? 0 : m_ports.front(); }
    // Every port of the reporting line, in order; empty before start or when it failed.
    const std::vector<int> &ports() const { return m_ports; }
    const std::filesystem::path &dir() const { return m_dir.path(); }
    std::filesystem::path portFile() const { return m_dir.path() / "port"; }
    std::filesystem::path logFile() const { return m_dir.path() / "log"; }
    // Standard output and error of the server.
    std::filesystem::path outputFile() const { return m_dir.path() / "output"; }
    // The whole log file as it stands; empty when there is none.
    std::string log() const;

private:
    std::vector<int> reportedPorts() const;

    PortReport m_how;
    TempDir m_dir;
    ChildProcess m_child;
    std::vector<int> m_ports;
};

}  // namespace testsupport
