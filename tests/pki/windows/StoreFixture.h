// A store root made by python3 `cryptography` under a temporary folder: CurrentUser/MY holds
// three certificates (alice.pem RSA with alice.key, bob.crt EC with bob.key, alice-old.der
// expired, no key) and a stray key; CurrentUser/CA holds the issuing root. The store layer's
// root setting points at it while the fixture lives.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

class StoreFixture {
public:
    StoreFixture();
    ~StoreFixture();
    bool ok() const { return m_ok; }
    const std::filesystem::path &root() const { return m_dir.path(); }
    std::filesystem::path my() const { return m_dir.path() / "CurrentUser" / "MY"; }
    // Values the generator printed: "<cert>.serial", "<cert>.ski" (base64), "ca.ski".
    std::string value(const std::string &key) const;

private:
    testsupport::TempDir m_dir;
    std::map<std::string, std::string> m_values;
    bool m_ok = false;
};

// Test suites over one store made once per suite; each test points the store layer at it.
class StoreSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_fixture = new StoreFixture(); }
    static void TearDownTestSuite()
    {
        delete s_fixture;
        s_fixture = nullptr;
    }
    // False (and the test skipped) when the store could not be made.
    bool useStore();

    static StoreFixture *s_fixture;
    const StoreFixture &fixture = *s_fixture;
};

// One signature for python3 `cryptography` to check: kind "pkcs1", "pss" or "ecdsa" (r || s)
// over a digest of the named hash ("sha256"...), or "raw" (PKCS#1 v1.5 over the bytes as given,
// no DigestInfo); the public key is the certificate file's.
struct PyVerifyCase {
    std::filesystem::path certFile;
    std::string kind;
    std::string hashName;
    std::string digestHex;
    std::string sigHex;
};
// One verdict per case (true: valid), from one python3 run.
std::vector<bool> pyVerifyDigests(const std::vector<PyVerifyCase> &cases);
