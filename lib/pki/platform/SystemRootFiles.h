// Where the system keeps its trusted root certificates and reading those files: the bundle
// file and the hashed folders that the platform's TLS programs use (SSL_CERT_FILE and
// SSL_CERT_DIR when set, else /etc/ssl/certs/ca-certificates.crt and /etc/ssl/certs).
#pragma once
#include <string>
#include <vector>

class DataBuffer;

struct SystemRootLocations {
    std::string bundleFile;  // empty: none
    std::vector<std::string> hashedDirs;
};

// The locations from the environment, else the defaults.
SystemRootLocations systemRootLocations();
// Calls sink with the content of the bundle file, then of every file in each folder whose name
// has the hashed form (eight hex digits, ".", a decimal number), in name order. Files that
// cannot be read are skipped. Returns the number of files read.
int readSystemRootFiles(const SystemRootLocations &where, void (*sink)(void *ctx, const DataBuffer &content),
                        void *ctx);
