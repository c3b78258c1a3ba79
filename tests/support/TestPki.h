// Certificates for tests, made by the openssl CLI in a folder of the test's: self-signed roots
// and certificates issued through `openssl ca`, so each issuer keeps the index file an
// `openssl ocsp` responder reads. Keys are P-256 unless an RSA key is asked for.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct CertSpec {
    CertSpec(std::string subj, std::string extLines = "", std::string start = "", std::string end = "")
        : subject(std::move(subj)), ext(std::move(extLines)), startDate(std::move(start)), endDate(std::move(end))
    {
    }
    std::string subject;  // openssl -subj form
    std::string ext;  // x509v3 extension lines, one per line ("basicConstraints=critical,CA:TRUE")
    std::string startDate;  // YYYYMMDDHHMMSSZ; empty: now
    std::string endDate;  // empty: -days
    int days = 30;
    bool rsa = false;
    std::string keyOptions;  // genpkey options in place of the default key's ("-algorithm RSA-PSS ...")
    std::string signOptions;  // issueAs: the issuer's signing options; empty: -sha256
};

class TestPki {
public:
    explicit TestPki(std::filesystem::path dir) : m_dir(std::move(dir)) {}

    // A self-signed certificate named `name`; false when openssl failed (its output is printed).
    bool selfSigned(const std::string &name, const CertSpec &spec);
    // A certificate named `name` issued by the certificate `issuer` made before.
    bool issue(const std::string &name, const std::string &issuer, const CertSpec &spec);
    // The same without a record in the issuer's index (a responder does not know it).
    bool issueOutsideIndex(const std::string &name, const std::string &issuer, const CertSpec &spec);
    // A certificate signed with the issuer's key through a stand-in: the issuer's certificate
    // re-signed by that key with issuerName (openssl -subj form; empty: the issuer's own
    // subject, byte for byte) as its subject. The new certificate's issuer Name is the
    // stand-in's subject and its authority key identifier the issuer's subject key identifier.
    // An RSA-PSS issuer key signs as a plain RSA key, so openssl does not hold spec.signOptions
    // to the key's own restrictions.
    bool issueAs(const std::string &name, const std::string &issuer, const std::string &issuerName,
                 const CertSpec &spec);
    // Revokes an issued certificate in its issuer's index.
    bool revoke(const std::string &name, const std::string &issuer);

    std::filesystem::path pem(const std::string &name) const { return m_dir / (name + ".pem"); }
    std::filesystem::path key(const std::string &name) const { return m_dir / (name + ".key"); }
    std::filesystem::path index(const std::string &issuer) const { return m_dir / (issuer + ".db") / "index.txt"; }
    std::vector<unsigned char> der(const std::string &name) const;
    const std::filesystem::path &dir() const { return m_dir; }

    // A set of certificates that `build` makes, shared by every test process that asks for the
    // same key on the same day (test programs run one process per test). The set is made in a
    // fresh folder that is renamed into place, so no process sees half of one. Empty on failure.
    static std::filesystem::path sharedSet(const std::string &key, const std::function<bool(TestPki &)> &build);

    // Extension lines of a CA, with an optional path length (-1: none).
    static std::string caExt(int pathLen = -1);
    // Extension lines of a server certificate for the names ("DNS:a,IP:127.0.0.1").
    static std::string serverExt(const std::string &san);

private:
    bool run(const std::string &script);
    bool makeKeyAndCsr(const std::string &name, const CertSpec &spec);
    bool ensureDb(const std::string &issuer);
    std::filesystem::path m_dir;
};

}  // namespace testsupport
