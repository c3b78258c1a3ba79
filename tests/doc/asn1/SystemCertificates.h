// Every distinct certificate of the system store (/etc/ssl/certs/*.pem) as DER, read once:
// the real-world input of the ASN.1 tests and of the ASN.1 benchmark.
#pragma once
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"

namespace asn1test {

using Bytes = std::vector<unsigned char>;

// Empty when the folder has none.
inline const std::vector<Bytes> &systemCertificates()
{
    static std::vector<Bytes> certs = [] {
        std::vector<Bytes> out;
        std::set<Bytes> seen;
        std::error_code ec;
        std::vector<std::filesystem::path> files;
        for (auto &e : std::filesystem::directory_iterator("/etc/ssl/certs", ec))
            if (e.path().extension() == ".pem")
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (auto &f : files) {
            std::ifstream in(f);
            std::string line, b64;
            bool inside = false;
            while (std::getline(in, line)) {
                if (line.rfind("-----BEGIN CERTIFICATE-----", 0) == 0) {
                    inside = true;
                    b64.clear();
                } else if (line.rfind("-----END CERTIFICATE-----", 0) == 0) {
                    inside = false;
                    DataBuffer db;
                    db.appendEncoded(b64.c_str(), "base64");
                    Bytes der(db.getData(), db.getData() + db.getSize());
                    if (!der.empty() && seen.insert(der).second)
                        out.push_back(der);
                } else if (inside) {
                    b64 += line;
                }
            }
        }
        return out;
    }();
    return certs;
}

}  // namespace asn1test
