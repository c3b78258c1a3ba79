// Test keys made by openssl on first use, kept for the life of the test program.
#include "RsaTestKeys.h"

#include <map>
#include <memory>
#include <mutex>

#include "foundation/LogBase.h"
#include "support/TestSupport.h"

namespace rsatest {

namespace fs = std::filesystem;

const fs::path &scratchDir()
{
    static testsupport::TempDir dir;
    return dir.path();
}

bool haveOpenssl() { return testsupport::haveProgram("openssl"); }

bool openssl(const std::string &args, std::string *stdoutText, const std::string &input)
{
    const auto r = testsupport::runCommand("openssl " + args + " 2>/dev/null", input);
    if (stdoutText) *stdoutText = r.out;
    return r.exitCode == 0;
}

namespace {

std::string readText(const fs::path &p)
{
    const Bytes b = testsupport::readFileBytes(p);
    return std::string(b.begin(), b.end());
}

std::unique_ptr<KeyFiles> makeKey(int bits)
{
    auto k = std::make_unique<KeyFiles>();
    k->bits = bits;
    const fs::path base = scratchDir() / ("rsa" + std::to_string(bits));
    const std::string b = base.string();
    k->pkcs8Pem = b + "_pkcs8.pem";
    k->spkiPem = b + "_spki.pem";
    const bool ok =
        openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) + " -out " + b + "_pkcs8.pem") &&
        openssl("pkey -in " + b + "_pkcs8.pem -outform DER -out " + b + "_pkcs8.der") &&
        openssl("rsa -in " + b + "_pkcs8.pem -traditional -outform DER -out " + b + "_pkcs1.der") &&
        openssl("rsa -in " + b + "_pkcs8.pem -traditional -out " + b + "_pkcs1.pem") &&
        openssl("pkey -in " + b + "_pkcs8.pem -pubout -out " + b + "_spki.pem") &&
        openssl("pkey -in " + b + "_pkcs8.pem -pubout -outform DER -out " + b + "_spki.der") &&
        openssl("rsa -in " + b + "_pkcs8.pem -RSAPublicKey_out -outform DER -out " + b + "_pkcs1pub.der") &&
        openssl("rsa -in " + b + "_pkcs8.pem -RSAPublicKey_out -out " + b + "_pkcs1pub.pem");
    if (!ok) return nullptr;
    k->pkcs8Der = testsupport::readFileBytes(b + "_pkcs8.der");
    k->pkcs1Der = testsupport::readFileBytes(b + "_pkcs1.der");
    k->spkiDer = testsupport::readFileBytes(b + "_spki.der");
    k->pkcs1PubDer = testsupport::readFileBytes(b + "_pkcs1pub.der");
    k->pkcs8PemText = readText(b + "_pkcs8.pem");
    k->pkcs1PemText = readText(b + "_pkcs1.pem");
    k->spkiPemText = readText(b + "_spki.pem");
    k->pkcs1PubPemText = readText(b + "_pkcs1pub.pem");
    return k;
}

}  // namespace

const KeyFiles *testKey(int bits)
{
    static std::mutex lock;
    static std::map<int, std::unique_ptr<KeyFiles>> keys;
    std::lock_guard<std::mutex> g(lock);
    auto it = keys.find(bits);
    if (it == keys.end()) it = keys.emplace(bits, haveOpenssl() ? makeKey(bits) : nullptr).first;
    return it->second.get();
}

Bytes toBytes(const DataBuffer &b) { return Bytes(b.getData(), b.getData() + b.getSize()); }

Bytes hexBytes(const std::string &hex) { return testsupport::fromHex(hex); }

std::string hexOf(const Bytes &b) { return testsupport::toHex(b.data(), b.size()); }

bool loadKey(const Bytes &der, rsa_key &key)
{
    DataBuffer db;
    db.append(der.data(), (uint32_t)der.size());
    LogNull log;
    return key.loadRsaDer(db, log);
}

std::string crlf(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace rsatest
