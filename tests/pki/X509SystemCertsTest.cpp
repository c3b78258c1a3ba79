// Every certificate under /etc/ssl/certs read by the X.509 object and by python's
// `cryptography`: names (as DER), serial, validity, key type and size, key identifiers,
// extension list and each root's self-signature.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "pki/CertSignature.h"
#include "pki/OrvaneX509.h"
#include "pki/X509Oids.h"
#include "pki/_ovPublicKey.h"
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
        if (f.size() < 2 || f[1] == "SKIP")
            continue;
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
