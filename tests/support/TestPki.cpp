// Test certificates through the openssl CLI.
#include "support/TestPki.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <system_error>
#include <unistd.h>

#include "support/TestSupport.h"

namespace testsupport {

namespace {

void writeText(const std::filesystem::path &p, const std::string &text)
{
    std::ofstream f(p, std::ios::binary);
    f << text;
}

}  // namespace

bool TestPki::run(const std::string &script)
{
    const auto r = runCommand("cd '" + m_dir.string() + "' && (" + script + ") 2>&1");
    if (r.exitCode != 0)
        std::fprintf(stderr, "openssl failed:\n%s\n", r.out.c_str());
    return r.exitCode == 0;
}

bool TestPki::makeKeyAndCsr(const std::string &name, const CertSpec &spec)
{
    writeText(m_dir / (name + ".ext"), spec.ext.empty() ? std::string("basicConstraints=CA:FALSE\n") : spec.ext + "\n");
    const std::string keyArgs = !spec.keyOptions.empty() ? spec.keyOptions
                                : spec.rsa ? "-algorithm RSA -pkeyopt rsa_keygen_bits:2048"
                                           : "-algorithm EC -pkeyopt ec_paramgen_curve:P-256";
    return run("openssl genpkey " + keyArgs + " -out " + name + ".key && openssl req -new -key " + name +
               ".key -subj '" + spec.subject + "' -out " + name + ".csr");
}

bool TestPki::ensureDb(const std::string &issuer)
{
    const auto db = m_dir / (issuer + ".db");
    if (std::filesystem::exists(db / "index.txt"))
        return true;
    std::filesystem::create_directories(db);
    writeText(db / "index.txt", "");
    writeText(db / "serial", "1000\n");
    writeText(db / "index.txt.attr", "unique_subject = no\n");
    // Relative paths: openssl runs in the set's folder, so a set stays usable after it moves.
    const std::string rel = issuer + ".db";
    writeText(db / "ca.cnf", "[ca]\ndefault_ca = dflt\n[dflt]\ndatabase = " + rel + "/index.txt" + "\nserial = " + rel +
                                 "/serial" + "\nnew_certs_dir = " + rel +
                                 "\ndefault_md = sha256\npolicy = any\nunique_subject = no\nemail_in_dn = no\n"
                                 "[any]\ncommonName = optional\norganizationName = optional\n");
    return true;
}

bool TestPki::selfSigned(const std::string &name, const CertSpec &spec)
{
    return makeKeyAndCsr(name, spec) &&
           run("openssl x509 -req -in " + name + ".csr -signkey " + name + ".key -sha256 -days " +
               std::to_string(spec.days) + " -extfile " + name + ".ext -set_serial 1 -out " + name +
               ".pem && openssl x509 -in " + name + ".pem -outform DER -out " + name + ".der") &&
           ensureDb(name);
}

bool TestPki::issue(const std::string &name, const std::string &issuer, const CertSpec &spec)
{
    if (!makeKeyAndCsr(name, spec) || !ensureDb(issuer))
        return false;
    std::string dates = spec.startDate.empty() ? "" : " -startdate " + spec.startDate;
    dates += spec.endDate.empty() ? " -days " + std::to_string(spec.days) : " -enddate " + spec.endDate;
    return run("openssl ca -batch -notext -config " + issuer + ".db/ca.cnf -cert " + issuer + ".pem -keyfile " +
               issuer + ".key -in " + name + ".csr -out " + name + ".pem -extfile " + name + ".ext -preserveDN" +
               dates + " && openssl x509 -in " + name + ".pem -outform DER -out " + name + ".der") &&
           ensureDb(name);
}

bool TestPki::issueOutsideIndex(const std::string &name, const std::string &issuer, const CertSpec &spec)
{
    return makeKeyAndCsr(name, spec) &&
           run("openssl x509 -req -in " + name + ".csr -CA " + issuer + ".pem -CAkey " + issuer +
               ".key -set_serial 0x7777 -sha256 -days " + std::to_string(spec.days) + " -extfile " + name +
               ".ext -out " + name + ".pem && openssl x509 -in " + name + ".pem -outform DER -out " + name + ".der");
}

bool TestPki::issueAs(const std::string &name, const std::string &issuer, const std::string &issuerName,
                      const CertSpec &spec)
{
    if (!makeKeyAndCsr(name, spec))
        return false;
    const std::string by = name + ".by";
    // The RSAPrivateKey inside an RSA-PSS key's PKCS#8 wrapper is the same key without the
    // restrictions.
    const std::string key = "k=" + issuer + ".key; if openssl asn1parse -in $k | grep -q rsassaPss; then "
                            "off=$(openssl asn1parse -in $k | awk -F: '/d=1 .*OCTET STRING/ {print $1 + 0}') && "
                            "openssl asn1parse -in $k -strparse $off -noout -out " + by + ".rsa && "
                            "openssl rsa -inform DER -in " + by + ".rsa -out " + by + ".key && k=" + by + ".key; fi";
    const std::string subject = issuerName.empty() ? "" : " -subj '" + issuerName + "'";
    return run(key + " && openssl x509 -in " + issuer + ".pem" + subject + " -signkey $k -out " + by +
               ".pem && openssl x509 -req -in " + name + ".csr -CA " + by + ".pem -CAkey $k -days " +
               std::to_string(spec.days) + " -extfile " + name + ".ext " +
               (spec.signOptions.empty() ? "-sha256" : spec.signOptions) + " -out " + name +
               ".pem && openssl x509 -in " + name + ".pem -outform DER -out " + name + ".der");
}

bool TestPki::revoke(const std::string &name, const std::string &issuer)
{
    return run("openssl ca -batch -config " + issuer + ".db/ca.cnf -cert " + issuer + ".pem -keyfile " + issuer +
               ".key -revoke " + name + ".pem -crl_reason keyCompromise");
}

std::vector<unsigned char> TestPki::der(const std::string &name) const
{
    return readFileBytes(m_dir / (name + ".der"));
}

std::filesystem::path TestPki::sharedSet(const std::string &key, const std::function<bool(TestPki &)> &build)
{
    namespace fs = std::filesystem;
    char day[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(day, sizeof day, "%Y%m%d", std::gmtime(&now));
    const fs::path base = fs::path(kOrvaneBinaryDir) / "test-pki";
    const fs::path target = base / (key + "-" + day);
    if (fs::exists(target / "done"))
        return target;
    std::error_code ec;
    fs::create_directories(base, ec);
    const fs::path work = base / (key + ".tmp" + std::to_string(getpid()));
    fs::remove_all(work, ec);
    fs::create_directories(work, ec);
    TestPki pki(work);
    if (!build(pki)) {
        fs::remove_all(work, ec);
        return {};
    }
    writeText(work / "done", "");
    fs::rename(work, target, ec);
    if (ec)  // another process won the race; its set is as good
        fs::remove_all(work, ec);
    return fs::exists(target / "done") ? target : fs::path();
}

std::string TestPki::caExt(int pathLen)
{
    return "basicConstraints=critical,CA:TRUE" + (pathLen >= 0 ? ",pathlen:" + std::to_string(pathLen) : "") +
           "\nkeyUsage=critical,keyCertSign,cRLSign\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid";
}

std::string TestPki::serverExt(const std::string &san)
{
    return "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
           "extendedKeyUsage=serverAuth\nsubjectAltName=" +
           san + "\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid";
}

}  // namespace testsupport
