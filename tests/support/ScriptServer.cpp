// See ScriptServer.h.
#include "support/ScriptServer.h"

#include <chrono>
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
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < until) {
        m_ports = reportedPorts();
        if (!m_ports.empty())
            return true;
        if (!m_child.running())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    m_child.stop();
    return false;
}

std::vector<int> ScriptServer::reportedPorts() const
{
    std::vector<int> ports;
    if (m_how == PortReport::File) {
        int port = 0;
        std::ifstream(portFile()) >> port;
        if (port > 0)
            ports.push_back(port);
        return ports;
    }
    // Warnings on standard error share the file: only a whole line of numbers counts.
    std::ifstream f(outputFile(), std::ios::binary);
    for (std::string line; std::getline(f, line) && !f.eof();) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.find_first_not_of("0123456789 ") != std::string::npos)
            continue;
        std::istringstream in(line);
        for (long port = 0; in >> port;) {
            if (port <= 0 || port > 65535)
                return {};
            ports.push_back(static_cast<int>(port));
        }
        return ports;
    }
    return ports;
}

void ScriptServer::stop()
{
    m_child.stop();
    m_ports.clear();
}

std::string ScriptServer::log() const
{
    std::ifstream f(logFile(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace testsupport
