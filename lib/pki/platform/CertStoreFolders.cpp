// The store folders on a POSIX file system.
#include "pki/platform/CertStoreFolders.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "foundation/DataBuffer.h"

namespace {

std::mutex g_rootLock;
std::string g_root;  // under g_rootLock; empty: the default

bool isPlainName(const std::string &name)
{
    if (name.empty() || name[0] == '.' || name.size() > 255)
        return false;
    return std::all_of(name.begin(), name.end(), [](char ch) {
        const unsigned char c = static_cast<unsigned char>(ch);
        return std::isalnum(c) || c == '_' || c == '-' || c == '.';
    });
}

}  // namespace

void certStoreSetRoot(const char *path)
{
    std::lock_guard<std::mutex> g(g_rootLock);
    g_root = path ? path : "";
}

std::string certStoreRoot()
{
    {
        std::lock_guard<std::mutex> g(g_rootLock);
        if (!g_root.empty())
            return g_root;
    }
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/')
        return std::string(xdg) + "/orvane/certstores";
    const char *home = std::getenv("HOME");
    if (home && *home == '/')
        return std::string(home) + "/.config/orvane/certstores";
    return {};
}

std::string certStoreFolder(bool localMachine, const std::string &storeName)
{
    const std::string root = certStoreRoot();
    if (root.empty() || !isPlainName(storeName))
        return {};
    return root + (localMachine ? "/LocalMachine/" : "/CurrentUser/") + storeName;
}

std::vector<CertStoreFile> listCertStoreFolder(const std::string &folder)
{
    std::vector<CertStoreFile> files;
    if (folder.empty())
        return files;
    std::error_code ec;
    const std::filesystem::path realFolder = std::filesystem::canonical(folder, ec);
    if (ec)
        return files;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec)) {
        std::error_code fec;
        if (!entry.is_regular_file(fec))
            continue;
        const std::filesystem::path &p = entry.path();
        CertStoreFile f;
        f.path = p.string();
        const std::filesystem::path real = std::filesystem::canonical(p, fec);
        f.outside = fec || real.parent_path() != realFolder;
        f.stem = p.stem().string();
        std::string ext = p.extension().string();
        if (!ext.empty())
            ext.erase(0, 1);
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        f.ext = ext;
        files.push_back(std::move(f));
    }
    std::sort(files.begin(), files.end(), [](const CertStoreFile &a, const CertStoreFile &b) { return a.path < b.path; });
    if (files.size() > kMaxStoreFiles)
        files.resize(kMaxStoreFiles);
    return files;
}

bool readCertStoreFile(const std::string &path, DataBuffer &out)
{
    out.m_secure = 1;
    out.secureClear();
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxStoreFileBytes)
        return false;
    if (!out.loadFile(path.c_str(), nullptr))
        return false;
    // The file may have grown between the two looks.
    if (out.getSize() > kMaxStoreFileBytes) {
        out.secureClear();
        return false;
    }
    return true;
}

bool isCertStoreKeyPath(const std::string &path)
{
    const std::string root = certStoreRoot();
    if (root.empty() || path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 ||
        path[root.size()] != '/')
        return false;
    if (path.find("/../") != std::string::npos || path.find("/./") != std::string::npos)
        return false;
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".key") == 0;
}
