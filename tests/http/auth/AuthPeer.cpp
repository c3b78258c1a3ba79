// See AuthPeer.h.
#include "http/auth/AuthPeer.h"

#include <filesystem>

#include "support/TestSupport.h"

namespace authpeer {

std::string interpreterFor(const std::string &modules)
{
    std::string imports;
    for (size_t start = 0; start < modules.size();) {
        size_t end = modules.find(' ', start);
        if (end == std::string::npos)
            end = modules.size();
        if (end > start)
            imports += "import " + modules.substr(start, end - start) + ";";
        start = end + 1;
    }
    for (const char *candidate : {"/usr/bin/python3", "python3"}) {
        if (candidate[0] == '/' && !std::filesystem::exists(candidate))
            continue;
        const auto r = testsupport::runCommand(std::string(candidate) + " -c '" + imports + "' 2>/dev/null");
        if (r.exitCode == 0)
            return candidate;
    }
    return std::string();
}

std::vector<std::string> run(const std::string &interpreter, const std::string &script, const std::string &input,
                             bool *ok)
{
    testsupport::TempDir dir;
    const auto path = dir.path() / "peer.py";
    testsupport::writeFileBytes(path, script.data(), script.size());
    const auto r = testsupport::runCommand(interpreter + " '" + path.string() + "'", input);
    std::vector<std::string> lines;
    if (ok)
        *ok = r.exitCode == 0;
    if (r.exitCode != 0)
        return lines;
    for (size_t start = 0; start < r.out.size();) {
        size_t nl = r.out.find('\n', start);
        if (nl == std::string::npos)
            nl = r.out.size();
        lines.push_back(r.out.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

}  // namespace authpeer
