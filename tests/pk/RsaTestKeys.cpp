// Test keys made by openssl on first use, kept for the life of the test program.
#include "RsaTestKeys.h"

#include <map>
#include <memory>
#include <mutex>

#include <unistd.h>

#include "doc/asn1/Asn1.h"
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

bool underSanitizer() { return testsupport::builtWithSanitizer() == testsupport::Sanitizer::Address; }

std::vector<int> testKeySizes()
{
    if (underSanitizer())
        return {1024, 2048};
    return {1024, 2048, 4096};
}

bool openssl(const std::string &args, std::string *stdoutText, const std::string &input)
{
    const auto r = testsupport::runCommand("openssl " + args + " 2>/dev/null", input);
    if (stdoutText)
        *stdoutText = r.out;
    return r.exitCode == 0;
}

namespace {

std::string readText(const fs::path &p)
{
    const Bytes b = testsupport::readFileBytes(p);
    return std::string(b.begin(), b.end());
}

// The key files of one size live in the build tree, so every test process after the first
// reuses them: a process makes them in a folder of its own and renames it into place.
fs::path keyFolder(int bits) { return fs::path(kOrvaneBinaryDir) / "rsa-test-keys" / std::to_string(bits); }

bool makeKeyFiles(int bits, const fs::path &folder)
{
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    const fs::path tmp = scratchDir() / ("gen" + std::to_string(bits));
    fs::create_directories(tmp, ec);
    const std::string b = (tmp / "k").string();
    const bool ok = openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) + " -out " + b +
                            "_pkcs8.pem") &&
                    openssl("pkcs8 -topk8 -nocrypt -in " + b + "_pkcs8.pem -outform DER -out " + b + "_pkcs8.der") &&
                    openssl("rsa -in " + b + "_pkcs8.pem -traditional -outform DER -out " + b + "_pkcs1.der") &&
                    openssl("rsa -in " + b + "_pkcs8.pem -traditional -out " + b + "_pkcs1.pem") &&
                    openssl("pkey -in " + b + "_pkcs8.pem -pubout -out " + b + "_spki.pem") &&
                    openssl("pkey -in " + b + "_pkcs8.pem -pubout -outform DER -out " + b + "_spki.der") &&
                    openssl("rsa -in " + b + "_pkcs8.pem -RSAPublicKey_out -outform DER -out " + b + "_pkcs1pub.der") &&
                    openssl("rsa -in " + b + "_pkcs8.pem -RSAPublicKey_out -out " + b + "_pkcs1pub.pem");
    if (!ok)
        return false;
    // Another process may have put its folder in place first: then its keys are used.
    const fs::path staged = folder.string() + ".tmp" + std::to_string(::getpid());
    fs::rename(tmp, staged, ec);
    if (ec)
        return false;
    fs::rename(staged, folder, ec);
    if (ec)
        fs::remove_all(staged, ec);
    return fs::exists(folder / "k_pkcs1pub.pem");
}

std::unique_ptr<KeyFiles> makeKey(int bits)
{
    const fs::path folder = keyFolder(bits);
    if (!fs::exists(folder / "k_pkcs1pub.pem") && !makeKeyFiles(bits, folder))
        return nullptr;
    auto k = std::make_unique<KeyFiles>();
    k->bits = bits;
    const std::string b = (folder / "k").string();
    k->pkcs8Pem = b + "_pkcs8.pem";
    k->spkiPem = b + "_spki.pem";
    k->pkcs8Der = testsupport::readFileBytes(b + "_pkcs8.der");
    k->pkcs1Der = testsupport::readFileBytes(b + "_pkcs1.der");
    k->spkiDer = testsupport::readFileBytes(b + "_spki.der");
    k->pkcs1PubDer = testsupport::readFileBytes(b + "_pkcs1pub.der");
    k->pkcs8PemText = readText(b + "_pkcs8.pem");
    k->pkcs1PemText = readText(b + "_pkcs1.pem");
    k->spkiPemText = readText(b + "_spki.pem");
    k->pkcs1PubPemText = readText(b + "_pkcs1pub.pem");
    if (k->pkcs8Der.empty() || k->pkcs1PubDer.empty())
        return nullptr;
    return k;
}

}  // namespace

const KeyFiles *testKey(int bits)
{
    static std::mutex lock;
    static std::map<int, std::unique_ptr<KeyFiles>> keys;
    std::lock_guard<std::mutex> g(lock);
    auto it = keys.find(bits);
    if (it == keys.end())
        it = keys.emplace(bits, haveOpenssl() ? makeKey(bits) : nullptr).first;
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

bool numbersOf(const Bytes &pkcs1Der, Numbers &out)
{
    LogNull log;
    uint32_t consumed = 0;
    Asn1 *top = Asn1::DecodeToAsn(pkcs1Der.data(), (uint32_t)pkcs1Der.size(), consumed, log);
    if (!top)
        return false;
    bool ok = top->numChildren() >= 9;
    mp_int *targets[8] = {&out.n, &out.e, &out.d, &out.p, &out.q, &out.dP, &out.dQ, &out.qInv};
    for (int i = 0; i < 8 && ok; i++) {
        Asn1 *c = top->getChild(i + 1);
        ok = c && c->getMpInt(*targets[i]);
    }
    top->decRefCount();
    return ok;
}

std::string crlf(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

}  // namespace rsatest
