// Every Wycheproof RSA vector: PKCS#1 v1.5 signatures (verification and generation), PSS
// verification, PKCS#1 v1.5 and OAEP decryption. Valid vectors must pass, invalid ones must be
// rejected; the few differences are listed by name with their reason. Files whose hash the
// registry has no id for (SHA-224, SHA-512/224, SHA-512/256, SHAKE) are counted as skipped.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "RsaTestKeys.h"
#include "crypto/hash/HashRegistry.h"
#include "foundation/LogBase.h"
#include "pk/RsaMontIfma.h"
#include "pk/RsaMontMulx.h"
#include "pk/RsaOps.h"
#include "pk/RsaSignatureKeys.h"
#include "pk/RsaVerify.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

using namespace rsatest;
namespace fs = std::filesystem;

namespace {

struct Vector {
    std::string kind, file;
    int tcId = 0;
    std::string result, sha, mgfSha;
    int sLen = 0;
    Bytes key, msg, data, label;
    std::string flags;
    std::string comment;
};

int hashIdOf(const std::string &name)
{
    static const std::map<std::string, int> ids = {{"SHA-1", kHashSha1},        {"SHA-256", kHashSha256},
                                                   {"SHA-384", kHashSha384},    {"SHA-512", kHashSha512},
                                                   {"SHA3-224", kHashSha3_224}, {"SHA3-256", kHashSha3_256},
                                                   {"SHA3-384", kHashSha3_384}, {"SHA3-512", kHashSha3_512}};
    auto it = ids.find(name);
    return it == ids.end() ? 0 : it->second;
}

// One python pass flattens the JSON files into one line per vector.
std::vector<Vector> loadVectors(const fs::path &dir, const std::string &prefixes, bool *ok)
{
    const char *script = R"PY(
import sys, json, os
d, prefixes = sys.stdin.read().split()
prefixes = prefixes.split(",")
kinds = {"RsassaPkcs1Verify": "sigver", "RsassaPkcs1Generate": "siggen", "RsassaPssVerify": "pss", "RsassaPssWithParametersVerify": "pss",
         "RsaesPkcs1Decrypt": "pkcs1dec", "RsaesOaepDecrypt": "oaep"}
for f in sorted(os.listdir(d)):
    if not any(f.startswith(p) for p in prefixes) or not f.endswith(".json"): continue
    j = json.load(open(os.path.join(d, f), "rb"))
    for g in j["testGroups"]:
        kind = kinds.get(g.get("type"))
        if not kind: continue
        key = g.get("publicKeyDer") or g.get("keyDer") or ""
        if kind in ("siggen", "pkcs1dec", "oaep"): key = g.get("privateKeyPkcs8", key)
        sha = g.get("sha", "-"); mgf = g.get("mgfSha", g.get("mgf", "-")); slen = g.get("sLen", 0)
        for t in g["tests"]:
            data = t.get("sig", t.get("ct", ""))
            print(kind, f, t["tcId"], t["result"], sha.replace(" ", ""), mgf.replace(" ", ""), slen, key or "-",
                  t.get("msg", "") or "-", data or "-", t.get("label", "") or "-", ",".join(t.get("flags", [])) or "-",
                  t.get("comment", "").replace(" ", "_") or "-")
)PY";
    std::vector<Vector> out;
    const auto lines = pypeer::runLines(script, dir.string() + " " + prefixes, ok);
    for (const std::string &line : lines) {
        std::istringstream in(line);
        Vector v;
        std::string key, msg, data, label;
        in >> v.kind >> v.file >> v.tcId >> v.result >> v.sha >> v.mgfSha >> v.sLen >> key >> msg >> data >> label >>
            v.flags >> v.comment;
        auto hx = [](const std::string &h) { return h == "-" ? Bytes() : hexBytes(h); };
        v.key = hx(key);
        v.msg = hx(msg);
        v.data = hx(data);
        v.label = hx(label);
        out.push_back(std::move(v));
    }
    return out;
}

// The vectors of the files whose names start with one of the comma-separated prefixes.
std::vector<Vector> vectors(const std::string &prefixes, bool *ok)
{
    *ok = false;
    const fs::path dir = testsupport::testdataDir() / "wycheproof";
    if (!fs::is_directory(dir) || !pypeer::available())
        return {};
    return loadVectors(dir, prefixes, ok);
}

// Under a sanitizer the vectors of keys above 2048 bits are left out (counted as skipped), so
// the program stays fast there; the plain build runs them all.
bool skipForSpeed(const rsa_key &key) { return underSanitizer() && key.getModulusBits() > 2048; }

// Keys are shared by many vectors: load each DER once.
rsa_key *keyFor(const Bytes &der)
{
    static std::map<Bytes, std::unique_ptr<rsa_key>> cache;
    auto it = cache.find(der);
    if (it == cache.end()) {
        auto k = std::make_unique<rsa_key>();
        if (!loadKey(der, *k))
            k.reset();
        it = cache.emplace(der, std::move(k)).first;
    }
    return it->second.get();
}

// The signature-interface verifier of a cached key, made once per key.
const PublicKey *verifier(const rsa_key &key)
{
    static std::map<const rsa_key *, std::unique_ptr<RsaPublicKey>> cache;
    auto &slot = cache[&key];
    if (!slot) {
        LogNull log;
        slot = RsaPublicKey::create(key, log);
    }
    return slot.get();
}

Bytes digestOf(const Bytes &msg, int id)
{
    DataBuffer out;
    hashBytesToBuffer(msg.data(), (uint32_t)msg.size(), id, out);
    return toBytes(out);
}

struct Tally {
    int run = 0, skipped = 0;
    std::set<std::string> skippedFiles;
};

#define NEED_VECTORS(prefixes)                                                                                         \
    bool haveVectors = false;                                                                                          \
    const std::vector<Vector> vecs = vectors(prefixes, &haveVectors);                                                  \
    const std::vector<Vector> *all = &vecs;                                                                            \
    if (!haveVectors || vecs.empty())                                                                                  \
        GTEST_SKIP() << "test vectors not found at ../shared/testdata/wycheproof (public data, "                       \
                        "not part of the repository), or python3 is missing";

// Vectors of 2048-bit keys run on every arithmetic path (vector, 64-bit engine on its MULX and on
// its portable kernels, mp_int), the others on the default one; under a sanitizer every eighth
// vector does.
std::vector<int> pathsFor(const rsa_key &key, int tcId)
{
    if (key.getModulusBits() == 2048 && (!underSanitizer() || tcId % 8 == 0))
        return {0, 1, 2, 3};
    return {0};
}

void selectPath(int path)
{
    rsaSetIfmaForTests(path == 0);
    rsaForcePortableArithmetic(path == 2);
    montSetMulxForTests(path != 3);
}

std::string nameOf(const Vector &v) { return v.file + " tcId " + std::to_string(v.tcId); }

// Invalid PSS vectors that the check accepts by design: it takes any salt length (the PSS
// verifier's rule), so signatures re-made with another salt length than the group's pass.
bool pssTolerated(const Vector &v) { return v.comment.rfind("s_len_changed_to_", 0) == 0; }

// An empty ciphertext decrypts to nothing and succeeds (callers rely on it); the vectors list it
// as invalid.
bool emptyCiphertextTolerated(const Vector &v) { return v.data.empty() && v.comment == "ciphertext_is_empty"; }

}  // namespace

TEST(RsaWycheproof, Pkcs15Signatures)
{
    NEED_VECTORS("rsa_signature_,rsa_pkcs1_1,rsa_pkcs1_2048_sig,rsa_pkcs1_3,rsa_pkcs1_4096_sig");
    Tally t;
    for (const Vector &v : *all) {
        if (v.kind != "sigver" && v.kind != "siggen")
            continue;
        const int id = hashIdOf(v.sha);
        if (id == 0) {
            t.skipped++;
            t.skippedFiles.insert(v.file);
            continue;
        }
        SCOPED_TRACE(nameOf(v));
        rsa_key *key = keyFor(v.key);
        ASSERT_NE(key, nullptr);
        if (skipForSpeed(*key)) {
            t.skipped++;
            continue;
        }
        t.run++;
        for (int path : pathsFor(*key, v.tcId)) {
            SCOPED_TRACE(path);
            selectPath(path);
            const Bytes hash = digestOf(v.msg, id);
            LogNull log;
            if (v.kind == "siggen" && v.result == "valid") {
                DataBuffer sig;
                ASSERT_TRUE(padAndSignHash(hash.data(), (uint32_t)hash.size(), kRsaPadPkcs15, id, -1, *key, kRsaPrivate,
                                           true, sig, log));
                EXPECT_EQ(hexOf(toBytes(sig)), hexOf(v.data));
            }
            const VerifyResult loose = verifyHashDefaults(v.data.data(), (uint32_t)v.data.size(), hash.data(),
                                                          (uint32_t)hash.size(), id, kRsaPadPkcs15, id, *key,
                                                          kRsaPublic, log);
            const VerifyResult ssh = verifyHashSsh(v.data.data(), (uint32_t)v.data.size(), hash.data(),
                                                   (uint32_t)hash.size(), *key, log, id);
            SigParams params;
            params.hashId = id;
            const VerifyResult viaKey = verifier(*key)->verifyMessage(params, v.msg, v.data, log);
            if (v.result == "valid") {
                EXPECT_EQ(loose, VerifyResult::Valid);
                EXPECT_EQ(ssh, VerifyResult::Valid);
                EXPECT_EQ(viaKey, VerifyResult::Valid);
            } else if (v.result == "invalid") {
                EXPECT_EQ(loose, VerifyResult::Invalid) << v.flags;
                EXPECT_EQ(ssh, VerifyResult::Invalid) << v.flags;
                EXPECT_EQ(viaKey, VerifyResult::Invalid) << v.flags;
            }
        }
        selectPath(0);
    }
    EXPECT_GT(t.run, underSanitizer() ? 500 : 1000);
    std::cout << "[ INFO ] PKCS#1 v1.5 signature vectors run: " << t.run
              << ", skipped (hash without an id, or large keys under a sanitizer): " << t.skipped << "\n";
}

TEST(RsaWycheproof, PssSignatures)
{
    NEED_VECTORS("rsa_pss_");
    Tally t;
    std::vector<std::string> tolerated;
    for (const Vector &v : *all) {
        if (v.kind != "pss")
            continue;
        const int id = hashIdOf(v.sha);
        const int mgf = hashIdOf(v.mgfSha);
        if (id == 0 || mgf == 0) {
            t.skipped++;
            t.skippedFiles.insert(v.file);
            continue;
        }
        SCOPED_TRACE(nameOf(v));
        rsa_key *key = keyFor(v.key);
        ASSERT_NE(key, nullptr);
        if (skipForSpeed(*key)) {
            t.skipped++;
            continue;
        }
        t.run++;
        const Bytes hash = digestOf(v.msg, id);
        LogNull log;
        const bool ok = verifyRsaPss(v.data.data(), (uint32_t)v.data.size(), hash.data(), (uint32_t)hash.size(), id,
                                     mgf, *key, log) == VerifyResult::Valid;
        // The signature interface asks for the group's salt length: nothing to tolerate there.
        SigParams params;
        params.hashId = id;
        params.padding = SigPadding::Pss;
        params.mgfHashId = mgf;
        params.saltLen = v.sLen;
        const VerifyResult strict = verifier(*key)->verifyMessage(params, v.msg, v.data, log);
        if (v.result != "acceptable") {
            EXPECT_EQ(strict, v.result == "valid" ? VerifyResult::Valid : VerifyResult::Invalid) << v.flags;
        }
        if (v.result == "valid") {
            EXPECT_TRUE(ok);
        } else if (v.result == "invalid" && ok) {
            if (pssTolerated(v)) {
                tolerated.push_back(nameOf(v));
            } else {
                ADD_FAILURE() << "accepted an invalid vector: " << v.flags << " " << v.comment;
            }
        }
    }
    EXPECT_GT(t.run, underSanitizer() ? 200 : 500);
    std::cout << "[ INFO ] PSS vectors run: " << t.run << ", skipped (SHAKE or hash without an id): " << t.skipped
              << ", invalid but accepted by the any-salt-length rule: " << tolerated.size() << "\n";
}

TEST(RsaWycheproof, Decryption)
{
    NEED_VECTORS("rsa_pkcs1_,rsa_oaep_");
    Tally t;
    for (const Vector &v : *all) {
        if (v.kind != "pkcs1dec" && v.kind != "oaep")
            continue;
        const bool oaep = v.kind == "oaep";
        const int id = oaep ? hashIdOf(v.sha) : 0;
        const int mgf = oaep ? hashIdOf(v.mgfSha) : 0;
        if (oaep && (id == 0 || mgf == 0)) {
            t.skipped++;
            t.skippedFiles.insert(v.file);
            continue;
        }
        SCOPED_TRACE(nameOf(v));
        rsa_key *key = keyFor(v.key);
        ASSERT_NE(key, nullptr);
        if (skipForSpeed(*key)) {
            t.skipped++;
            continue;
        }
        t.run++;
        for (int path : pathsFor(*key, v.tcId)) {
            SCOPED_TRACE(path);
            selectPath(path);
            LogNull log;
            DataBuffer out;
            bool unused = false;
            const bool ok = rsaDecryptAndUnpad(v.data.data(), (uint32_t)v.data.size(), v.label.data(),
                                               (uint32_t)v.label.size(), id, mgf, oaep ? kRsaPadOaep : kRsaPadPkcs15,
                                               false, *key, kRsaPrivate, true, unused, out, log);
            if (v.result == "valid") {
                EXPECT_TRUE(ok);
                EXPECT_EQ(hexOf(toBytes(out)), hexOf(v.msg));
            } else if (v.result == "invalid" && emptyCiphertextTolerated(v)) {
                EXPECT_EQ(out.getSize(), 0u);
            } else if (v.result == "invalid") {
                EXPECT_FALSE(ok) << v.flags;
            }
        }
        selectPath(0);
    }
    EXPECT_GT(t.run, underSanitizer() ? 100 : 200);
    std::cout << "[ INFO ] decryption vectors run: " << t.run
              << ", skipped (hash without an id, or large keys under a sanitizer): " << t.skipped << "\n";
}
