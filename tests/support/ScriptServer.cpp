// See ScriptServer.h.
#include "support/ScriptServer.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport {

bool ScriptServer::start(const std::string &scriptText, const std::vector<std::string> &args,
                         const std::string &interpreter)
{
    const std::filesystem::path script = m_dir.path() / "server.script";
    std::ofstream(script, std::ios::binary) << scriptText;
    return startFile(script, args, interpreter);
}

bool ScriptServer::startFile(const std::filesystem::path &script, const std::vector<std::string> &args,
                             const std::string &interpreter)
{
    stop();
    std::filesystem::remove(portFile());
    std::filesystem::remove(outputFile());
    std::vector<std::string> argv{interpreter, script.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!m_child.start(argv, outputFile()))
        return false;
    // An interpreter may take many seconds to start on a loaded machine.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(35);
    while (std::chrono::steady_clock::now() < until) {
        const int port = reportedPort();
        if (port > 0) {
            m_port = port;
            return true;
        }
        if (!m_child.running())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    m_child.stop();
    return false;
}

int ScriptServer::reportedPort() const
{
    if (m_how == PortReport::File) {
        int port = 0;
        std::ifstream(portFile()) >> port;
        return port;
    }
    // Warnings on standard error share the file: only a whole line of digits counts.
    std::ifstream f(outputFile(), std::ios::binary);
    for (std::string line; std::getline(f, line) && !f.eof();) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.size() <= 5 && line.find_first_not_of("0123456789") == std::string::npos)
            return std::atoi(line.c_str());
    }
    return 0;
}

void ScriptServer::stop()
{
    m_child.stop();
    m_port = 0;
}

std::string ScriptServer::log() const
{
    std::ifstream f(logFile(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace testsupport
