// Every certificate under /etc/ssl/certs read by the X.509 object and by python's
// `cryptography`: names (as DER), serial, validity, key type and size, key identifiers,
// extension list and each root's self-signature.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "pki/CertSignature.h"
#include "pki/OrvaneX509.h"
#include "pki/SystemCerts.h"
#include "pki/SystemRoots.h"
#include "pki/X509Oids.h"
#include "pki/_ovPublicKey.h"
#include "pki/platform/CertStoreFolders.h"
#include "services/OrvaneSysTime.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// One tab-separated line per certificate: path, subject DER, issuer DER, serial (signed hex),
// notBefore and notAfter (Unix seconds), key type and bits, SKI, AKI key id, extensions as
// oid:critical joined by ",", and the signature hash name.
const char *kPeerScript = R"PY(
import sys
from cryptography import x509
from cryptography.hazmat.primitives.asymmetric import rsa, ec, dsa, ed25519
for path in sys.stdin.read().split("\n"):
    if not path:
        continue
    try:
        c = x509.load_pem_x509_certificate(open(path, "rb").read())
    except Exception as e:
        print(path + "\tSKIP")
        continue
    k = c.public_key()
    if isinstance(k, rsa.RSAPublicKey): kt, kb = 1, k.key_size
    elif isinstance(k, dsa.DSAPublicKey): kt, kb = 2, k.key_size
    elif isinstance(k, ec.EllipticCurvePublicKey): kt, kb = 3, k.curve.key_size
    elif isinstance(k, ed25519.Ed25519PublicKey): kt, kb = 5, 256
    else: kt, kb = 0, 0
    ski = aki = ""
    exts = []
    for e in c.extensions:
        exts.append(e.oid.dotted_string + ":" + ("1" if e.critical else "0"))
        if isinstance(e.value, x509.SubjectKeyIdentifier): ski = e.value.digest.hex()
        if isinstance(e.value, x509.AuthorityKeyIdentifier) and e.value.key_identifier: aki = e.value.key_identifier.hex()
    s = c.serial_number
    h = c.signature_hash_algorithm.name if c.signature_hash_algorithm else ""
    print("\t".join([path, c.subject.public_bytes().hex(), c.issuer.public_bytes().hex(),
                     ("-" if s < 0 else "") + format(abs(s), "x"),
                     str(int(c.not_valid_before_utc.timestamp())), str(int(c.not_valid_after_utc.timestamp())),
                     str(kt), str(kb), ski, aki, ",".join(exts), h]))
)PY";

std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string part;
    while (std::getline(ss, part, sep))
        out.push_back(part);
    if (!s.empty() && s.back() == sep)
        out.emplace_back();
    return out;
}

std::string hexOf(std::span<const unsigned char> b) { return testsupport::toHex(b.data(), b.size()); }

std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The serial's content octets as python prints the integer: signed, minimal hex.
std::string serialAsPeerHex(std::span<const unsigned char> content)
{
    if (content.empty())
        return "?";
    std::vector<unsigned char> mag(content.begin(), content.end());
    const bool negative = mag[0] & 0x80;
    if (negative) {
        // Two's complement: invert and add one.
        for (auto &b : mag)
            b = static_cast<unsigned char>(~b);
        for (size_t i = mag.size(); i-- > 0;)
            if (++mag[i] != 0)
                break;
    }
    std::string hex = lower(hexOf(mag));
    const size_t nz = hex.find_first_not_of('0');
    hex = nz == std::string::npos ? "0" : hex.substr(nz);
    return (negative ? "-" : "") + hex;
}

std::vector<unsigned char> pemToDer(const fs::path &p)
{
    const auto bytes = testsupport::readFileBytes(p);
    std::string text(bytes.begin(), bytes.end());
    const size_t a = text.find("-----BEGIN CERTIFICATE-----");
    const size_t b = text.find("-----END CERTIFICATE-----");
    if (a == std::string::npos || b == std::string::npos)
        return {};
    const std::string body = text.substr(a + 27, b - a - 27);
    DataBuffer der;
    der.appendEncoded(body.c_str(), "base64");
    return std::vector<unsigned char>(der.getData(), der.getData() + der.getSize());
}

struct X509Ref {
    OrvaneX509 *p = OrvaneX509::createNew();
    ~X509Ref()
    {
        if (p)
            p->decRefCount();
    }
    bool load(const std::vector<unsigned char> &der, LogBase &log)
    {
        DataBuffer db;
        db.append(der.data(), static_cast<uint32_t>(der.size()));
        return p && !der.empty() && p->loadX509Der(db, log);
    }
};

}  // namespace

TEST(X509SystemCerts, EveryRootMatchesThePeerAndVerifiesItself)
{
    if (!pypeer::available() || !fs::is_directory("/etc/ssl/certs"))
        GTEST_SKIP() << "python3 or /etc/ssl/certs missing";
    std::string paths;
    for (const auto &e : fs::directory_iterator("/etc/ssl/certs")) {
        if (e.path().extension() == ".pem")
            paths += e.path().string() + "\n";
    }
    bool ok = false;
    const auto lines = pypeer::runLines(kPeerScript, paths, &ok);
    if (!ok)
        GTEST_SKIP() << "python cryptography not usable";
    int compared = 0;
    for (const std::string &line : lines) {
        const auto f = split(line, '\t');
        SCOPED_TRACE(f[0]);
        if (f.size() < 2)
            continue;
        if (f[1] == "SKIP") {
            // Certificates the peer cannot read still load here: none of the system store is refused.
            X509Ref x;
            _ovLogger skipLog;
            EXPECT_TRUE(x.load(pemToDer(f[0]), skipLog)) << testsupport::logText(skipLog);
            continue;
        }
        ASSERT_EQ(f.size(), 12u) << line;
        const auto der = pemToDer(f[0]);
        ASSERT_FALSE(der.empty());
        _ovLogger log;
        OrvaneX509 *cert = OrvaneX509::createNew();
        ASSERT_NE(cert, nullptr);
        DataBuffer db;
        db.append(der.data(), static_cast<uint32_t>(der.size()));
        ASSERT_TRUE(cert->loadX509Der(db, log)) << testsupport::logText(log);

        EXPECT_EQ(lower(hexOf(cert->subjectDer())), f[1]);
        EXPECT_EQ(lower(hexOf(cert->issuerDer())), f[2]);
        EXPECT_EQ(serialAsPeerHex(cert->serialContent()), f[3]);
        OrvaneSysTime from, to;
        ASSERT_TRUE(cert->getValidityTime(true, from, log));
        ASSERT_TRUE(cert->getValidityTime(false, to, log));
        EXPECT_EQ(std::to_string(from.toUnixTime64()), f[4]);
        EXPECT_EQ(std::to_string(to.toUnixTime64()), f[5]);

        _ovPublicKey key;
        ASSERT_TRUE(cert->loadPublicKey(key, log)) << testsupport::logText(log);
        EXPECT_EQ(std::to_string(key.getKeyTypeCode()), f[6]);
        // The container reports 528 for P-521 (66 bytes); the peer 521.
        const int bits = key.getKeySizeBits();
        EXPECT_EQ(std::to_string(bits == 528 ? 521 : bits), f[7]);

        DerBytes ski, aki;
        EXPECT_EQ(cert->subjectKeyIdBytes(ski) ? lower(hexOf(ski)) : std::string(), f[8]);
        EXPECT_EQ(cert->authorityKeyIdBytes(aki) ? lower(hexOf(aki)) : std::string(), f[9]);
        std::string exts;
        for (const X509Extension &e : cert->extensions()) {
            orvane::StringBuffer oid;
            x509oid::toText(e.oid, oid);
            exts += (exts.empty() ? "" : ",") + std::string(oid.getString()) + ":" + (e.critical ? "1" : "0");
            // The peer read every extension value; so do the readers.
            const X509ExtStatus st = cert->extensionStatus(e);
            EXPECT_TRUE(st == X509ExtStatus::Ok || st == X509ExtStatus::NotRead)
                << oid.getString() << ": " << x509ExtStatusText(st);
        }
        EXPECT_EQ(exts, f[10]);

        // A root signed with a broken hash is refused; every other one verifies and is trusted
        // as a system root.
        if (cert->isSelfIssued(log)) {
            const VerifyResult r = verifyX509CertSignature(*cert, nullptr, log);
            if (f[11] == "md5" || f[11] == "md2")
                EXPECT_EQ(r, VerifyResult::Invalid);
            else
                EXPECT_EQ(r, VerifyResult::Valid) << testsupport::logText(log);
        }
        cert->decRefCount();
        ++compared;
    }
    EXPECT_GT(compared, 50);
}

// The root source reads the bundle and only the hashed names of a folder, keeps one copy of a
// certificate it meets twice, and answers by subject, key identifier and trust anchor (name and
// key together); SystemCerts finds it through the root stores and keeps what it found.
TEST(X509SystemCerts, RootSourceFromFilesFeedsTheRepository)
{
    // Three distinct roots with subject key identifiers, taken from the system's own.
    std::vector<fs::path> picked;
    std::vector<std::string> subjects;
    if (fs::is_directory("/etc/ssl/certs")) {
        for (const auto &e : fs::directory_iterator("/etc/ssl/certs")) {
            if (picked.size() == 3 || e.path().extension() != ".pem")
                continue;
            X509Ref x;
            _ovLogger quiet;
            DerBytes ski;
            if (!x.load(pemToDer(e.path()), quiet) || !x.p->subjectKeyIdBytes(ski))
                continue;
            const std::string subject = hexOf(x.p->subjectDer());
            if (std::find(subjects.begin(), subjects.end(), subject) != subjects.end())
                continue;
            subjects.push_back(subject);
            picked.push_back(e.path());
        }
    }
    if (picked.size() < 3)
        GTEST_SKIP() << "fewer than three usable system roots";
    X509Ref a, b, c;
    _ovLogger log;
    ASSERT_TRUE(a.load(pemToDer(picked[0]), log) && b.load(pemToDer(picked[1]), log) && c.load(pemToDer(picked[2]), log));

    testsupport::TempDir dir;
    const auto pemA = testsupport::readFileBytes(picked[0]);
    const auto pemB = testsupport::readFileBytes(picked[1]);
    const auto pemC = testsupport::readFileBytes(picked[2]);
    std::vector<unsigned char> bundle = pemA;
    bundle.insert(bundle.end(), pemB.begin(), pemB.end());
    bundle.insert(bundle.end(), pemA.begin(), pemA.end());
    testsupport::writeFileBytes(dir.path() / "bundle.crt", bundle.data(), bundle.size());
    fs::create_directory(dir.path() / "hashed");
    // A hashed name holding A again, as DER; C under a name that is not a hash is not read.
    const auto derA = pemToDer(picked[0]);
    testsupport::writeFileBytes(dir.path() / "hashed" / "0a1b2c3d.0", derA.data(), derA.size());
    testsupport::writeFileBytes(dir.path() / "hashed" / "c.pem", pemC.data(), pemC.size());

    SystemRootLocations where;
    where.bundleFile = (dir.path() / "bundle.crt").string();
    where.hashedDirs.push_back((dir.path() / "hashed").string());
    SystemRoots roots(where);
    EXPECT_EQ(roots.numCerts(log), 2);
    ExtPtrArrayRc found;
    ASSERT_TRUE(roots.findBySubject(a.p->subjectDer(), found, log));
    ASSERT_EQ(found.getSize(), 1);
    EXPECT_EQ(hexOf(static_cast<OrvaneX509 *>(found.elementAt(0))->certDer()), hexOf(a.p->certDer()));
    ExtPtrArrayRc none;
    roots.findBySubject(c.p->subjectDer(), none, log);
    EXPECT_EQ(none.getSize(), 0);
    EXPECT_TRUE(roots.holdsTrustAnchor(a.p->subjectDer(), a.p->spkiDer(), log));
    EXPECT_FALSE(roots.holdsTrustAnchor(a.p->subjectDer(), b.p->spkiDer(), log));
    EXPECT_FALSE(roots.holdsTrustAnchor(c.p->subjectDer(), c.p->spkiDer(), log));

    // The store layer lists these roots in its root and intermediate stores; its folders are empty.
    struct Scope {
        RootCertSource *before;
        Scope(RootCertSource *roots, const fs::path &storeRoot) : before(setTrustedRootSource(roots))
        {
            certStoreSetRoot(storeRoot.c_str());
        }
        ~Scope()
        {
            certStoreSetRoot(nullptr);
            setTrustedRootSource(before);
        }
    } scope(&roots, dir.path() / "stores");
    SystemCerts *sys = SystemCerts::createNew();
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(sys->numRepositoryCerts(), 0);
    EXPECT_NE(sys->findBySubject(a.p->subjectDer(), log), nullptr);
    DerBytes skiB;
    ASSERT_TRUE(b.p->subjectKeyIdBytes(skiB));
    EXPECT_NE(sys->findBySubjectKeyId(skiB, log), nullptr);
    EXPECT_EQ(sys->findBySubject(c.p->subjectDer(), log), nullptr);
    EXPECT_EQ(sys->numRepositoryCerts(), 2);
    // A second look is answered by the repository without adding again.
    EXPECT_NE(sys->findBySubject(a.p->subjectDer(), log), nullptr);
    EXPECT_EQ(sys->numRepositoryCerts(), 2);
    sys->decRefCount();
}

// The first use loads once however many threads arrive together; every thread sees the whole set.
TEST(X509SystemCerts, ConcurrentFirstUseLoadsOnce)
{
    SystemRootLocations where = systemRootLocations();
    SystemRoots roots(where);
    _ovLogger probeLog;
    SystemRoots probe(where);
    const int expected = probe.numCerts(probeLog);
    // A subject the roots hold, and how many roots carry it.
    std::vector<unsigned char> subject;
    int expectedHits = 0;
    if (expected > 0 && fs::is_directory("/etc/ssl/certs")) {
        for (const auto &e : fs::directory_iterator("/etc/ssl/certs")) {
            X509Ref x;
            ExtPtrArrayRc found;
            if (e.path().extension() != ".pem" || !x.load(pemToDer(e.path()), probeLog) ||
                !probe.findBySubject(x.p->subjectDer(), found, probeLog) || found.getSize() == 0)
                continue;
            subject.assign(x.p->subjectDer().begin(), x.p->subjectDer().end());
            expectedHits = found.getSize();
            break;
        }
    }
    if (expectedHits == 0)
        GTEST_SKIP() << "no system roots";
    constexpr int kThreads = 6;
    std::vector<int> counts(kThreads, -1);
    std::vector<int> hits(kThreads, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            LogNull quiet;
            ExtPtrArrayRc found;
            // Half ask by subject first, half count first: both paths trigger the load.
            if (t % 2)
                counts[t] = roots.numCerts(quiet);
            (void)roots.findBySubject(subject, found, quiet);
            hits[t] = found.getSize();
            if (!(t % 2))
                counts[t] = roots.numCerts(quiet);
        });
    }
    for (std::thread &th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(counts[t], expected) << t;
        EXPECT_EQ(hits[t], expectedHits) << t;
    }
}
