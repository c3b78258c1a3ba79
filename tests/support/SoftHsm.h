// A token store of the software HSM under a temporary folder for one test program: its own
// configuration file (SOFTHSM2_CONF is set for the process before any module call), tokens made
// with softhsm2-util and keys made with openssl and imported by id.
#pragma once
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "support/TestSupport.h"

namespace softhsm {

// The module's path, or empty when the software HSM is not installed.
std::string modulePath();

class Store {
public:
    // The test program's one store (the module reads SOFTHSM2_CONF once per process), made on
    // first use and removed at exit.
    static Store &shared();
    const std::filesystem::path &dir() const { return m_dir.path(); }
    bool ok() const { return m_ok; }
    // Each token label and key name is made once; later calls answer from the first.
    bool initToken(const std::string &label, const std::string &soPin, const std::string &userPin);
    // Generates a key with openssl ("rsa2048", "p256", "p384"), saves it as PKCS#8 PEM under
    // name.pem (and its public key as name.pub.pem) and imports it into the token with the id
    // (hex). Returns false when a step fails.
    bool makeAndImportKey(const std::string &token, const std::string &userPin, const std::string &kind,
                          const std::string &name, const std::string &idHex);
    std::filesystem::path keyPem(const std::string &name) const { return dir() / (name + ".pem"); }
    std::filesystem::path publicPem(const std::string &name) const { return dir() / (name + ".pub.pem"); }

private:
    Store();
    testsupport::TempDir m_dir;
    bool m_ok = false;
    std::set<std::string> m_made;
};

// The test token module that forwards to the software HSM (tests/support/pkcs11shim), ready to
// load; empty when either is missing.
std::string shimModulePath();
// Scripts the shim's next unscripted call of the function to answer rv (see the shim); false
// when the shim cannot be reached.
bool shimFailNext(const char *function, unsigned long rv);
// The names of the shim's calls since the last take, comma-separated.
std::string shimTakeCalls();
// The library description the shim's C_GetInfo reports; empty gives the real one.
bool shimSetDescription(const char *text);

// Verifies signatures with python's cryptography. Each case line: "<pubPemPath> <scheme> <hash>
// <dataHex> <sigHex>", scheme one of pkcs1 (DigestInfo over the digest of data), pss (salt =
// digest length), ecdsa-raw (r||s over the digest of data), ecdsa-der; data is the message.
// Returns one "ok" or error line per case.
std::vector<std::string> verifyWithPython(const std::string &cases, bool *ran);

}  // namespace softhsm
