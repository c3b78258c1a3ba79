// Every applicable Wycheproof ECDSA and ECDH vector, on the fixed-limb path and on the mp_int
// reference: valid vectors must pass (with the expected shared secret), invalid ones must be
// refused, acceptable ones may go either way but must agree on the secret when accepted.
// Left out: the secp256k1 "bitcoin" file (it requires low s, which verification does not
// enforce) and hashes python names but cannot compute.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "crypto/hash/HashRegistry.h"
#include "doc/json/ClsJsonObject.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pk/EcFast.h"
#include "pk/EcSignatureKeys.h"
#include "pk/EccKey.h"
#include "pk/Ecdsa.h"
#include "EccPaths.h"
#include "RsaTestKeys.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace {

struct Vec {
    std::string kind, file, result, flags, curve;
    int tcId = 0;
    Bytes key, digest, sig, priv, pub, shared;
    std::string jwkPriv, jwkPub;
};

// The share of vectors a path runs: the mp_int reference is slow, and so is everything under a
// sanitizer. The file order mixes curves, so every share still meets every file.
bool takes(int tcId, bool portable)
{
    const int every = (portable ? 5 : 1) * (rsatest::underSanitizer() ? 8 : 1);
    return tcId % every == 0;
}

// Python flattens the files into one line per vector: ECDSA lines carry the key DER, the
// digest of the message and the signature; ECDH lines the private key as SEC 1 DER (or JWK),
// the public key in the file's form and the shared secret.
std::vector<Vec> loadVectors(bool *ok)
{
    *ok = false;
    const fs::path dir = testsupport::testdataDir() / "wycheproof";
    if (!fs::is_directory(dir) || !pypeer::available())
        return {};
    const char *script = R"PY(
import sys, json, os, hashlib, base64
d = sys.stdin.read().strip()
oids = {"secp224r1": "2b81040021", "secp256r1": "2a8648ce3d030107", "secp384r1": "2b81040022",
        "secp521r1": "2b81040023", "secp256k1": "2b8104000a", "brainpoolP256r1": "2b2403030208010107",
        "brainpoolP384r1": "2b240303020801010b", "brainpoolP512r1": "2b240303020801010d"}
def tlv(t, v):
    n = len(v)
    l = bytes([n]) if n < 128 else (bytes([0x81, n]) if n < 256 else bytes([0x82, n >> 8, n & 255]))
    return bytes([t]) + l + v
def sec1(curve, khex):
    k = bytes.fromhex(khex).lstrip(b"\0") or b"\0"
    return tlv(0x30, tlv(2, b"\1") + tlv(4, k) + tlv(0xa0, tlv(6, bytes.fromhex(oids[curve])))).hex()
def digest(sha, msg):
    m = bytes.fromhex(msg)
    if sha == "SHAKE128": return hashlib.shake_128(m).digest(32).hex()
    if sha == "SHAKE256": return hashlib.shake_256(m).digest(64).hex()
    return hashlib.new(sha.replace("-", "").replace("SHA3", "sha3_").lower().replace("sha3__", "sha3_"), m).hexdigest()
def pemder(p):
    return base64.b64decode("".join(l for l in p.splitlines() if not l.startswith("-----"))).hex()
for f in sorted(os.listdir(d)):
    if not f.endswith(".json") or "bitcoin" in f: continue
    if not (f.startswith("ecdsa_") or f.startswith("ecdh_")): continue
    j = json.load(open(os.path.join(d, f), "rb"))
    for g in j["testGroups"]:
        t = g.get("type")
        if t in ("EcdsaVerify", "EcdsaP1363Verify"):
            kind = "der" if t == "EcdsaVerify" else "p1363"
            try: dg = None
            except Exception: pass
            for tc in g["tests"]:
                try: dg = digest(g["sha"], tc["msg"])
                except Exception: dg = None
                if dg is None: continue
                print(kind, f, tc["tcId"], tc["result"], ",".join(tc["flags"]) or "-", g["publicKey"]["curve"],
                      g["publicKeyDer"], dg, tc["sig"] or "-")
        elif t in ("EcdhTest", "EcdhEcpointTest", "EcdhPemTest", "EcdhWebcryptoTest"):
            curve = g["curve"]
            if curve not in oids: continue
            for tc in g["tests"]:
                flags = ",".join(tc["flags"]) or "-"
                if t == "EcdhWebcryptoTest":
                    print("jwk", f, tc["tcId"], tc["result"], flags, curve,
                          json.dumps(tc["private"], separators=(",", ":")).replace(" ", ""),
                          json.dumps(tc["public"], separators=(",", ":")).replace(" ", ""), tc["shared"] or "-")
                    continue
                if t == "EcdhPemTest":
                    priv = pemder(tc["private"]); pub = pemder(tc["public"])
                else:
                    priv = sec1(curve, tc["private"]); pub = tc["public"]
                kind = {"EcdhTest": "asn", "EcdhEcpointTest": "ecpoint", "EcdhPemTest": "pem"}[t]
                print(kind, f, tc["tcId"], tc["result"], flags, curve, priv, pub or "-", tc["shared"] or "-")
)PY";
    std::vector<Vec> out;
    const auto lines = pypeer::runLines(script, dir.string(), ok);
    for (const std::string &line : lines) {
        std::istringstream in(line);
        Vec v;
        std::string a, b, c;
        in >> v.kind >> v.file >> v.tcId >> v.result >> v.flags >> v.curve >> a >> b >> c;
        auto hx = [](const std::string &h) { return h == "-" ? Bytes() : testsupport::fromHex(h); };
        if (v.kind == "der" || v.kind == "p1363") {
            v.key = hx(a);
            v.digest = hx(b);
            v.sig = hx(c);
        } else if (v.kind == "jwk") {
            v.jwkPriv = a;
            v.jwkPub = b;
            v.shared = hx(c);
        } else {
            v.priv = hx(a);
            v.pub = hx(b);
            v.shared = hx(c);
        }
        out.push_back(std::move(v));
    }
    return out;
}

const std::vector<Vec> &allVectors(bool *ok)
{
    static bool loaded = false, good = false;
    static std::vector<Vec> vecs;
    if (!loaded) {
        vecs = loadVectors(&good);
        loaded = true;
    }
    *ok = good && !vecs.empty();
    return vecs;
}

bool loadDer(_ovEccKey &key, const Bytes &der)
{
    DataBuffer db;
    db.append(der.data(), (uint32_t)der.size());
    LogNull log;
    return key.loadEccDer(db, log);
}

bool loadJwk(_ovEccKey &key, const std::string &json)
{
    ClsJsonObject jwk;
    LogNull log;
    return jwk.loadJson(json.data(), (uint32_t)json.size(), log) && key.loadAnyJwk_ecc(jwk, log);
}

// Parameter: true for the mp_int reference. The fixed-limb run takes P-256 and P-521 twice where
// the CPU has extensions for them: on those and on the portable code.
class EccWycheproof : public ::testing::TestWithParam<bool> {
protected:
    std::vector<EcPath> pathsFor(const Vec &v) const
    {
        if (GetParam())
            return {{"mp_int", true, false}};
        if (ecCurveHasCpuPath(v.curve) && ecCpuHasExtensions())
            return {{"CPU extensions", false, true}, {"fixed limbs", false, false}};
        return {{"fixed limbs", false, false}};
    }
};

TEST_P(EccWycheproof, EcdsaVerify)
{
    bool ok = false;
    const auto &vecs = allVectors(&ok);
    if (!ok)
        GTEST_SKIP() << "Wycheproof vectors (../shared/testdata/wycheproof) or python3 missing";
    std::map<Bytes, std::unique_ptr<_ovEccKey>> keys;
    std::map<Bytes, std::unique_ptr<EcPublicKey>> verifiers;
    int run = 0;
    for (const Vec &v : vecs) {
        if (v.kind != "der" && v.kind != "p1363")
            continue;
        if (!takes(v.tcId, GetParam()))
            continue;
        for (const EcPath &path : pathsFor(v)) {
            EcPathGuard guard(path);
            SCOPED_TRACE(path.name);
            SCOPED_TRACE(v.file + " tcId " + std::to_string(v.tcId) + " " + v.flags);
            auto &key = keys[v.key];
            if (!key) {
                key = std::make_unique<_ovEccKey>();
                ASSERT_TRUE(loadDer(*key, v.key));
            }
            auto &verifier = verifiers[v.key];
            LogNull log;
            if (!verifier) {
                verifier = EcPublicKey::create(*key, log);
                ASSERT_TRUE(verifier);
            }
            const uint32_t size = key->getCurve().byteSize;
            const bool split = v.kind == "p1363" && v.sig.size() == 2 * size;
            const VerifyResult r = eccVerifyHash(*key, v.sig.data(), (uint32_t)v.sig.size(), split, v.digest.data(),
                                                 (uint32_t)v.digest.size(), log, split ? size : 0);
            // Through the key interface, the file's form only (any digest length: the files pair
            // curves with hashes of every size).
            SigParams params;
            params.hashId = kHashNone;
            params.format = v.kind == "p1363" ? SigFormat::RawRS : SigFormat::Der;
            const VerifyResult viaKey = verifier->verifyDigest(params, v.digest, v.sig, log);
            EXPECT_NE(viaKey, VerifyResult::Error);
            if (v.result == "valid") {
                EXPECT_EQ(r, VerifyResult::Valid);
                EXPECT_EQ(viaKey, VerifyResult::Valid);
            } else if (v.result == "invalid") {
                EXPECT_NE(r, VerifyResult::Valid);
                EXPECT_NE(viaKey, VerifyResult::Valid);
            }
            ++run;
        }
    }
    EXPECT_GT(run, rsatest::underSanitizer() ? 100 : 1000);
}

TEST_P(EccWycheproof, Ecdh)
{
    bool ok = false;
    const auto &vecs = allVectors(&ok);
    if (!ok)
        GTEST_SKIP() << "Wycheproof vectors (../shared/testdata/wycheproof) or python3 missing";
    int run = 0, validSeen = 0;
    for (const Vec &v : vecs) {
        if (v.kind == "der" || v.kind == "p1363")
            continue;
        if (!takes(v.tcId, GetParam()))
            continue;
        for (const EcPath &path : pathsFor(v)) {
            EcPathGuard guard(path);
            SCOPED_TRACE(path.name);
            SCOPED_TRACE(v.file + " tcId " + std::to_string(v.tcId) + " " + v.flags);
            _ovEccKey own, peer;
            LogNull log;
            bool loaded;
            if (v.kind == "jwk") {
                loaded = loadJwk(own, v.jwkPriv) && loadJwk(peer, v.jwkPub);
            } else if (v.kind == "ecpoint") {
                loaded = loadDer(own, v.priv) && peer.loadSshPubKey(own.getCurve().curveName.getString(), v.pub.data(),
                                                                     (uint32_t)v.pub.size(), log);
            } else {
                loaded = loadDer(own, v.priv) && loadDer(peer, v.pub);
            }
            DataBuffer secret;
            const bool agreed = loaded && sharedSecret(own, peer, secret, log);
            if (v.result == "valid") {
                ++validSeen;
                ASSERT_TRUE(agreed);
            } else if (v.result == "invalid") {
                EXPECT_FALSE(agreed);
            }
            if (agreed) {
                EXPECT_EQ(testsupport::toHex(secret.getData(), secret.getSize()),
                          testsupport::toHex(v.shared.data(), v.shared.size()));
            }
            ++run;
        }
    }
    EXPECT_GT(validSeen, rsatest::underSanitizer() ? 10 : 100);
    EXPECT_GT(run, rsatest::underSanitizer() ? 50 : 500);
}

INSTANTIATE_TEST_SUITE_P(Paths, EccWycheproof, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "MpIntReference" : "FixedLimbs"; });

}  // namespace
