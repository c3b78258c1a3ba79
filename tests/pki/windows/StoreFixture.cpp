#include "StoreFixture.h"

#include <cstring>
#include <sstream>

#include "pki/platform/CertStoreFolders.h"

namespace {

const char *kGenerator = R"PY(
import sys, os, datetime, base64
from cryptography import x509
from cryptography.x509.oid import NameOID, ExtendedKeyUsageOID
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa, ec

root = sys.argv[1]
my = os.path.join(root, "CurrentUser", "MY"); os.makedirs(my)
cadir = os.path.join(root, "CurrentUser", "CA"); os.makedirs(cadir)
now = datetime.datetime.now(datetime.timezone.utc)
day = datetime.timedelta(days=1)

def name(*parts):
    return x509.Name([x509.RelativeDistinguishedName(p) if isinstance(p, list) else x509.RelativeDistinguishedName([p]) for p in parts])
A = x509.NameAttribute

ca_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
ca_name = name(A(NameOID.ORGANIZATION_NAME, "Orvane Test"), A(NameOID.COMMON_NAME, "Store Test Root"))
ca_ski = x509.SubjectKeyIdentifier.from_public_key(ca_key.public_key())
ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name).public_key(ca_key.public_key())
      .serial_number(0x0C).not_valid_before(now - day).not_valid_after(now + 3650 * day)
      .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
      .add_extension(ca_ski, critical=False)
      .add_extension(x509.AuthorityKeyIdentifier.from_issuer_subject_key_identifier(ca_ski), critical=False)
      .sign(ca_key, hashes.SHA256()))
open(os.path.join(cadir, "ca.pem"), "wb").write(ca.public_bytes(serialization.Encoding.PEM))

def leaf(subject, key, serial, start, end, ku, eku, san=None):
    b = (x509.CertificateBuilder().subject_name(subject).issuer_name(ca_name).public_key(key.public_key())
         .serial_number(serial).not_valid_before(start).not_valid_after(end)
         .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False)
         .add_extension(x509.AuthorityKeyIdentifier.from_issuer_subject_key_identifier(ca_ski), critical=False)
         .add_extension(ku, critical=True))
    if eku: b = b.add_extension(x509.ExtendedKeyUsage(eku), critical=False)
    if san: b = b.add_extension(x509.SubjectAlternativeName(san), critical=False)
    return b.sign(ca_key, hashes.SHA256())

def ku(**on):
    names = ["digital_signature","content_commitment","key_encipherment","data_encipherment","key_agreement",
             "key_cert_sign","crl_sign","encipher_only","decipher_only"]
    args = {n: on.get(n, False) for n in names}
    return x509.KeyUsage(**args)

alice_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
alice_name = name(A(NameOID.COUNTRY_NAME, "US"), A(NameOID.STATE_OR_PROVINCE_NAME, "Region One"),
                  A(NameOID.STATE_OR_PROVINCE_NAME, "Region Two"), A(NameOID.ORGANIZATION_NAME, "Orvane Test"),
                  A(NameOID.COMMON_NAME, "Alice Example"))
alice = leaf(alice_name, alice_key, 0x9F, now - day, now + 365 * day,
             ku(digital_signature=True, key_encipherment=True),
             [ExtendedKeyUsageOID.EMAIL_PROTECTION, ExtendedKeyUsageOID.CLIENT_AUTH],
             [x509.RFC822Name("first@example.com"), x509.RFC822Name("alice@example.com")])
open(os.path.join(my, "alice.pem"), "wb").write(alice.public_bytes(serialization.Encoding.PEM))
open(os.path.join(my, "alice.key"), "wb").write(alice_key.private_bytes(serialization.Encoding.PEM,
    serialization.PrivateFormat.PKCS8, serialization.NoEncryption()))

bob_key = ec.generate_private_key(ec.SECP256R1())
bob_name = name(A(NameOID.ORGANIZATION_NAME, "Orvane Test"),
                [A(NameOID.COMMON_NAME, "Bob Builder"), A(NameOID.SERIAL_NUMBER, "1234")])
bob = leaf(bob_name, bob_key, 0x4242, now - day, now + 365 * day,
           ku(digital_signature=True, key_agreement=True), [ExtendedKeyUsageOID.SERVER_AUTH])
open(os.path.join(my, "bob.crt"), "wb").write(bob.public_bytes(serialization.Encoding.PEM))
open(os.path.join(my, "bob.key"), "wb").write(bob_key.private_bytes(serialization.Encoding.PEM,
    serialization.PrivateFormat.TraditionalOpenSSL, serialization.NoEncryption()))

old_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
old_name = name(A(NameOID.COUNTRY_NAME, "US"), A(NameOID.STATE_OR_PROVINCE_NAME, "Region One"),
                A(NameOID.STATE_OR_PROVINCE_NAME, "Region Two"), A(NameOID.ORGANIZATION_NAME, "Orvane Test"),
                A(NameOID.COMMON_NAME, "Alice Example"), A(NameOID.EMAIL_ADDRESS, "Alice.Old@Example.com"))
old = leaf(old_name, old_key, 0x1234, now - 800 * day, now - 400 * day, ku(digital_signature=True), None)
open(os.path.join(my, "alice-old.der"), "wb").write(old.public_bytes(serialization.Encoding.DER))

stray = ec.generate_private_key(ec.SECP256R1())
open(os.path.join(my, "stray.key"), "wb").write(stray.private_bytes(serialization.Encoding.PEM,
    serialization.PrivateFormat.PKCS8, serialization.NoEncryption()))

def ski(c):
    return base64.b64encode(c.extensions.get_extension_for_class(x509.SubjectKeyIdentifier).value.digest).decode()
for label, c in (("alice", alice), ("bob", bob), ("old", old), ("ca", ca)):
    print("%s.serial=%x" % (label, c.serial_number))
    print("%s.ski=%s" % (label, ski(c)))
print("ok=1")
)PY";

const char *kVerifier = R"PY(
import sys
from cryptography import x509
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import padding, ec, utils
H = {"sha1": hashes.SHA1, "sha256": hashes.SHA256, "sha384": hashes.SHA384, "sha512": hashes.SHA512, "md5": hashes.MD5}
for line in sys.stdin:
    if not line.strip():
        continue
    cert_file, kind, hname, digest_hex, sig_hex = line.split()
    data = open(cert_file, "rb").read()
    cert = x509.load_pem_x509_certificate(data) if b"-----BEGIN" in data else x509.load_der_x509_certificate(data)
    h = H[hname]()
    digest, sig = bytes.fromhex(digest_hex), bytes.fromhex(sig_hex)
    pub = cert.public_key()
    try:
        if kind == "raw":
            if pub.recover_data_from_signature(sig, padding.PKCS1v15(), None) != digest:
                raise ValueError("recovered data differs")
        elif kind == "pkcs1":
            pub.verify(sig, digest, padding.PKCS1v15(), utils.Prehashed(h))
        elif kind == "pss":
            pub.verify(sig, digest, padding.PSS(mgf=padding.MGF1(h), salt_length=padding.PSS.AUTO), utils.Prehashed(h))
        else:
            n = len(sig) // 2
            der = utils.encode_dss_signature(int.from_bytes(sig[:n], "big"), int.from_bytes(sig[n:], "big"))
            pub.verify(der, digest, ec.ECDSA(utils.Prehashed(h)))
        print("valid")
    except Exception as e:
        print("invalid", type(e).__name__)
)PY";

}  // namespace

StoreFixture::StoreFixture()
{
    if (!testsupport::haveProgram("python3"))
        return;
    const testsupport::CommandResult r =
        testsupport::runCommand("python3 - '" + m_dir.path().string() + "'", kGenerator);
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            m_values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    m_ok = r.exitCode == 0 && value("ok") == "1";
    certStoreSetRoot(m_dir.path().c_str());
}

StoreFixture::~StoreFixture() { certStoreSetRoot(nullptr); }

StoreFixture *StoreSuite::s_fixture = nullptr;

bool StoreSuite::useStore()
{
    if (!s_fixture || !s_fixture->ok())
        return false;
    certStoreSetRoot(s_fixture->root().c_str());
    return true;
}

std::string StoreFixture::value(const std::string &key) const
{
    const auto it = m_values.find(key);
    return it == m_values.end() ? std::string() : it->second;
}

std::vector<bool> pyVerifyDigests(const std::vector<PyVerifyCase> &cases)
{
    std::string input;
    for (const PyVerifyCase &c : cases)
        input += c.certFile.string() + " " + c.kind + " " + c.hashName + " " + c.digestHex + " " + c.sigHex + "\n";
    testsupport::TempDir dir;
    const std::filesystem::path script = dir.path() / "verify.py";
    testsupport::writeFileBytes(script, kVerifier, std::strlen(kVerifier));
    const testsupport::CommandResult v = testsupport::runCommand("python3 '" + script.string() + "'", input);
    std::vector<bool> verdicts;
    std::istringstream lines(v.out);
    std::string line;
    while (std::getline(lines, line))
        verdicts.push_back(line == "valid");
    verdicts.resize(cases.size(), false);
    return verdicts;
}
