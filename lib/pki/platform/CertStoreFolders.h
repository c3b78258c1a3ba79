// Where the store layer keeps its certificate folders and reading them. Every named store is a
// folder <root>/CurrentUser/<name> or <root>/LocalMachine/<name> of PEM/DER certificate files,
// each with its private key (if any) in <stem>.key beside it. The root is the caller's setting,
// else "orvane/certstores" under the user's configuration folder; nothing here creates it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class DataBuffer;

enum CertStoreFolderLimit : uint32_t {
    kMaxStoreFileBytes = 1u << 20,  // larger files are not certificates or keys; skipped
    kMaxStoreFiles = 4096,  // files read from one folder, in name order
};

// Sets the root folder; null or empty goes back to the default.
void certStoreSetRoot(const char *path);
// The root in use: the setting, else $XDG_CONFIG_HOME/orvane/certstores, else
// $HOME/.config/orvane/certstores; empty when neither variable is set.
std::string certStoreRoot();
// The folder of one store; empty when the name is not a plain folder name (letters, digits,
// '_', '-', '.', not starting with '.') or there is no root.
std::string certStoreFolder(bool localMachine, const std::string &storeName);

struct CertStoreFile {
    std::string path;
    std::string stem;  // the name without its last extension
    std::string ext;  // the last extension, lower-cased, without the dot
    bool outside = false;  // a link that leads out of the folder: listed only to be skipped
};
// The regular files of a folder in name order (at most kMaxStoreFiles); empty when the folder
// does not exist. An entry is a file of the folder only when its real path (links followed)
// lies in the folder's real path; the others are marked outside.
std::vector<CertStoreFile> listCertStoreFolder(const std::string &folder);
// The whole file when it exists and is not larger than kMaxStoreFileBytes; the buffer is
// marked secure (key files pass through it).
bool readCertStoreFile(const std::string &path, DataBuffer &out);
// Whether a key path names a ".key" file inside the root (key container names come back to
// the layer as paths; nothing outside the stores is opened through them).
bool isCertStoreKeyPath(const std::string &path);
