// The system root files on a POSIX system.
#include "pki/platform/SystemRootFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "foundation/DataBuffer.h"

namespace {

constexpr const char *kDefaultBundle = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char *kDefaultDir = "/etc/ssl/certs";
constexpr size_t kHashDigits = 8;

// "3513523f.0": eight hex digits, a dot and a decimal number.
bool isHashedName(const std::string &name)
{
    if (name.size() < kHashDigits + 2 || name[kHashDigits] != '.')
        return false;
    for (size_t i = 0; i < kHashDigits; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(name[i])))
            return false;
    }
    for (size_t i = kHashDigits + 1; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

}  // namespace

SystemRootLocations systemRootLocations()
{
    SystemRootLocations where;
    const char *file = std::getenv("SSL_CERT_FILE");
    const char *dirs = std::getenv("SSL_CERT_DIR");
    where.bundleFile = file ? file : kDefaultBundle;
    const std::string list = dirs ? dirs : kDefaultDir;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t colon = list.find(':', start);
        const std::string dir = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty())
            where.hashedDirs.push_back(dir);
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return where;
}

int readSystemRootFiles(const SystemRootLocations &where, void (*sink)(void *ctx, const DataBuffer &content),
                        void *ctx)
{
    int read = 0;
    auto readOne = [&](const std::string &path) {
        DataBuffer content;
        if (content.loadFile(path.c_str(), nullptr)) {
            sink(ctx, content);
            ++read;
        }
    };
    if (!where.bundleFile.empty())
        readOne(where.bundleFile);
    for (const std::string &dir : where.hashedDirs) {
        std::error_code ec;
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
            const std::string name = entry.path().filename().string();
            if (isHashedName(name))
                names.push_back(entry.path().string());
        }
        std::sort(names.begin(), names.end());
        for (const std::string &path : names)
            readOne(path);
    }
    return read;
}
