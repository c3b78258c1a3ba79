// Certificates for the downloader's HTTPS tests, made by openssl once and shared between test
// processes: a CA, server certificates of that CA for localhost and 127.0.0.1 ("good"), for
// another host ("wronghost") and already expired ("expired"), one for localhost from a CA
// nobody trusts ("unknownroot"), and one signed by the CA's key whose issuer Name is not the
// CA's ("wrongissuer").
#pragma once
#include <filesystem>

#include "support/TestPki.h"
#include "support/TestSupport.h"

namespace apptest {

// The folder of the set (ca.pem, good.pem, good.key, ...); empty when openssl could not make it.
inline std::filesystem::path releasePkiDir()
{
    using testsupport::TestPki;
    static const std::filesystem::path dir = [] {
        if (!testsupport::haveProgram("openssl"))
            return std::filesystem::path();
        const std::string good = TestPki::serverExt("DNS:localhost,IP:127.0.0.1");
        return TestPki::sharedSet("downloader-https-2", [&](TestPki &p) {
            return p.selfSigned("ca", {"/CN=Release Test CA", TestPki::caExt()}) &&
                   p.issue("good", "ca", {"/CN=localhost", good}) &&
                   p.issue("wronghost", "ca", {"/CN=elsewhere.test", TestPki::serverExt("DNS:elsewhere.test")}) &&
                   p.issue("expired", "ca", {"/CN=localhost", good, "20200101000000Z", "20200201000000Z"}) &&
                   p.selfSigned("stranger", {"/CN=Unknown CA", TestPki::caExt()}) &&
                   p.issue("unknownroot", "stranger", {"/CN=localhost", good}) &&
                   p.issueAs("wrongissuer", "ca", "/CN=Somebody Else", {"/CN=localhost", good});
        });
    }();
    return dir;
}

}  // namespace apptest
