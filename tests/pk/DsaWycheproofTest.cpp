// Every Wycheproof DSA vector (DER and P1363 files) through the signature interface. The digest
// is computed by python, so the SHA-224 files run too.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pk/DsaSignatureKeys.h"
#include "pki/_ovPublicKey.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

struct Vector {
    std::string file, result, comment;
    int tcId = 0;
    bool p1363 = false;
    Bytes key, digest, sig;
};

std::vector<Vector> loadVectors(bool *ok)
{
    *ok = false;
    const fs::path dir = testsupport::testdataDir() / "wycheproof";
    if (!fs::is_directory(dir) || !pypeer::available())
        return {};
    const char *script = R"PY(
import sys, json, os, hashlib
d = sys.stdin.read().strip()
names = {"SHA-1": "sha1", "SHA-224": "sha224", "SHA-256": "sha256", "SHA-384": "sha384", "SHA-512": "sha512"}
for f in sorted(os.listdir(d)):
    if not f.startswith("dsa_") or not f.endswith(".json"): continue
    j = json.load(open(os.path.join(d, f)))
    for g in j["testGroups"]:
        p1363 = 1 if g["type"] == "DsaP1363Verify" else 0
        for t in g["tests"]:
            dg = hashlib.new(names[g["sha"]], bytes.fromhex(t["msg"])).hexdigest()
            print(f, t["tcId"], t["result"], p1363, g["publicKeyDer"], dg, t["sig"] or "-",
                  t.get("comment", "").replace(" ", "_") or "-")
)PY";
    std::vector<Vector> out;
    for (const std::string &line : pypeer::runLines(script, dir.string(), ok)) {
        std::istringstream in(line);
        Vector v;
        std::string key, dg, sig;
        int p1363 = 0;
        in >> v.file >> v.tcId >> v.result >> p1363 >> key >> dg >> sig >> v.comment;
        v.p1363 = p1363 != 0;
        v.key = testsupport::fromHex(key);
        v.digest = testsupport::fromHex(dg);
        v.sig = sig == "-" ? Bytes() : testsupport::fromHex(sig);
        out.push_back(std::move(v));
    }
    return out;
}

const PublicKey *verifierFor(const Bytes &spki)
{
    static std::map<Bytes, std::unique_ptr<PublicKey>> cache;
    auto &slot = cache[spki];
    if (!slot) {
        _ovPublicKey container;
        DataBuffer der;
        der.append(spki.data(), (uint32_t)spki.size());
        LogNull log;
        if (container.loadAnyDer(der, log))
            slot = container.toPublicKey(log);
    }
    return slot.get();
}

}  // namespace

TEST(DsaWycheproof, EveryVector)
{
    bool ok = false;
    const std::vector<Vector> vectors = loadVectors(&ok);
    if (!ok || vectors.empty())
        GTEST_SKIP() << "test vectors not found at ../shared/testdata/wycheproof (public data, not part of the "
                        "repository), or python3 is missing";
    int run = 0, der = 0, p1363 = 0;
    for (const Vector &v : vectors) {
        SCOPED_TRACE(v.file + " tcId " + std::to_string(v.tcId) + " " + v.comment);
        const PublicKey *key = verifierFor(v.key);
        ASSERT_NE(key, nullptr);
        SigParams params;  // hashId 0: the digest is taken as given
        params.format = v.p1363 ? SigFormat::RawRS : SigFormat::Der;
        LogNull log;
        const VerifyResult r = key->verifyDigest(params, v.digest, v.sig, log);
        run++;
        (v.p1363 ? p1363 : der)++;
        if (v.result == "valid") {
            EXPECT_EQ(r, VerifyResult::Valid);
        } else if (v.result == "invalid") {
            EXPECT_EQ(r, VerifyResult::Invalid);
        }
    }
    EXPECT_GT(der, 500);
    EXPECT_GT(p1363, 200);
    std::cout << "[ INFO ] DSA vectors run: " << run << " (DER " << der << ", P1363 " << p1363 << ")\n";
}
