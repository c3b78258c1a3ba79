// See PythonPeer.h.
#include "support/PythonPeer.h"

#include "support/TestSupport.h"

namespace pypeer {

bool available()
{
    static const bool have = testsupport::haveProgram("python3");
    return have;
}

std::vector<std::string> runLines(const std::string &script, const std::string &input, bool *ok)
{
    testsupport::TempDir dir;
    auto path = dir.path() / "peer.py";
    testsupport::writeFileBytes(path, script.data(), script.size());
    auto r = testsupport::runCommand("python3 '" + path.string() + "'", input);
    std::vector<std::string> lines;
    if (ok)
        *ok = r.exitCode == 0;
    if (r.exitCode != 0)
        return lines;
    size_t start = 0;
    while (start < r.out.size()) {
        size_t nl = r.out.find('\n', start);
        if (nl == std::string::npos)
            nl = r.out.size();
        lines.push_back(r.out.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

std::string toHex(const std::string &bytes) { return testsupport::toHex(bytes.data(), bytes.size()); }

std::string fromHex(const std::string &hex)
{
    auto nib = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back((char)(nib(hex[i]) * 16 + nib(hex[i + 1])));
    return out;
}

}  // namespace pypeer
