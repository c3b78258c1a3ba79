// Builds the real-file corpus once per process (see RealCorpus.h).
#include "RealCorpus.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr size_t kPerKind = 8u << 20;
constexpr size_t kPerFile = 1u << 20;

std::vector<fs::path> listFiles(const char *root, bool (*want)(const fs::path &))
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end; it != end;
         it.increment(ec)) {
        if (ec)
            break;
        std::error_code e2;
        if (it->is_regular_file(e2) && !it->is_symlink(e2) && want(it->path()))
            out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

void take(std::string &corpus, const std::vector<fs::path> &files)
{
    size_t taken = 0;
    for (const fs::path &p : files) {
        if (taken >= kPerKind)
            break;
        std::ifstream f(p, std::ios::binary);
        std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        s.resize(std::min({s.size(), kPerFile, kPerKind - taken}));
        corpus += s;
        taken += s.size();
    }
}

bool compressed(const fs::path &p)
{
    const auto e = p.extension();
    return e == ".gz" || e == ".xz" || e == ".bz2" || e == ".zip" || e == ".png" || e == ".jpg";
}

}  // namespace

const std::string &realCorpus()
{
    static const std::string corpus = [] {
        std::string c;
        take(c, listFiles("/usr/share/doc", [](const fs::path &p) { return !compressed(p); }));
        take(c, listFiles("/usr/bin", [](const fs::path &) { return true; }));
        take(c, listFiles("/usr/include", [](const fs::path &p) { return p.extension() == ".h"; }));
        std::vector<fs::path> packed = listFiles("/usr/share/doc", compressed);
        const auto man = listFiles("/usr/share/man", compressed);
        packed.insert(packed.end(), man.begin(), man.end());
        take(c, packed);
        return c;
    }();
    return corpus;
}
