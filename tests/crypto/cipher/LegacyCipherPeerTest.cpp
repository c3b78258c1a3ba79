// Blowfish, triple DES, RC2, ARC4, ChaCha20 and the chacha20-poly1305 AEAD through the cipher
// framework against python3's cryptography package and the openssl enc command: random keys,
// IVs and lengths, whole-buffer and in random segments, both directions, on every code path.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CipherPaths.h"
#include "crypto/cipher/_ovCrypt.h"
#include "foundation/ByteOrder.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

using namespace cipher;

namespace {

struct CipherDeleter {
    void operator()(_ovCrypt *c) const { OrvaneObject::deleteObject(c); }
};
using CipherPtr = std::unique_ptr<_ovCrypt, CipherDeleter>;

struct Bytes : DataBuffer {
    explicit Bytes(const std::string &raw) { append(raw.data(), (uint32_t)raw.size()); }
};

std::string str(const DataBuffer &db) { return std::string((const char *)db.getData(), db.getSize()); }

struct Case {
    std::string peer;  // python algorithm name
    int32_t alg;
    int32_t mode;  // framework mode; ARC4/ChaCha20 use 0 (ignored) or kModeAead
    std::string key, iv, plain, aad;
    uint32_t block;
};

const char *const kPeer = R"PY(
import sys, warnings
warnings.simplefilter('ignore')
from cryptography.hazmat.primitives.ciphers import Cipher, modes, algorithms as A
from cryptography.hazmat.decrepit.ciphers import algorithms as D
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
M = {'0': modes.CBC, '1': lambda iv: modes.ECB(), '2': modes.CFB, '3': modes.CTR, '5': modes.OFB}
for line in sys.stdin:
    # Byte fields carry a trailing 'x' so that an empty one is still a field.
    f = line.split()
    name, mode = f[0], f[1]
    key, iv, plain, aad = [bytes.fromhex(x[:-1]) for x in f[2:6]]
    if name == 'aead':
        ct = ChaCha20Poly1305(key).encrypt(iv[:12], plain, aad)
        print(ct.hex()); continue
    if name == 'chacha20':
        enc = Cipher(A.ChaCha20(key, iv), None).encryptor()
    elif name == 'arc4':
        enc = Cipher(D.ARC4(key), None).encryptor()
    else:
        alg = {'bf': D.Blowfish, 'tdes': D.TripleDES, 'rc2': D.RC2}[name](key)
        bs = alg.block_size // 8
        if mode in ('0', '1'):
            p = bs - len(plain) % bs
            plain = plain + bytes([p]) * p
        if mode == '3':
            # CTR by hand (the peer has none for 64-bit blocks): big-endian counter from the IV.
            e = Cipher(alg, modes.ECB()).encryptor()
            c0 = int.from_bytes(iv[:bs], 'big')
            ks = b''.join(e.update(((c0 + k) % (1 << (8 * bs))).to_bytes(bs, 'big')) for k in range((len(plain) + bs - 1) // bs))
            print(bytes(a ^ b for a, b in zip(plain, ks)).hex() or '-'); continue
        enc = Cipher(alg, M[mode](iv[:bs])).encryptor()
    print((enc.update(plain) + enc.finalize()).hex() or '-')
)PY";

// Splits [0, n) into random pieces; with a block size above 1, pieces are whole blocks except
// (when allowed) the last.
std::vector<uint32_t> pieces(uint32_t n, uint32_t unit, std::mt19937 &rng)
{
    std::vector<uint32_t> out;
    uint32_t at = 0;
    while (at < n) {
        uint32_t take = unit * (1 + rng() % 5);
        if (take > n - at)
            take = n - at;
        out.push_back(take);
        at += take;
    }
    return out;
}

}  // namespace

TEST(LegacyCipherPeer, WholeAndSegmentedAgainstPython)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 is not available";
    std::mt19937 rng(20261212);
    auto rnd = [&](size_t n) {
        std::string s(n, '\0');
        for (char &c : s)
            c = (char)rng();
        return s;
    };
    std::vector<Case> cases;
    const int32_t blockModes[] = {kModeCbc, kModeEcb, kModeCfb, kModeCtr, kModeOfb};
    for (int i = 0; i < 90; i++) {
        Case c;
        const int which = i % 6;
        // Some ChaCha20 and AEAD texts are long enough for the vector and stitched paths.
        const bool longText = which >= 4 && (i / 6) % 2 == 0;
        const uint32_t len = longText ? (uint32_t)(1000 + rng() % 20000) : (uint32_t)(rng() % 300);
        switch (which) {
        case 0: c = {"bf", kAlgBlowfish, blockModes[i % 5], rnd(16), rnd(8), rnd(len), "", 8}; break;
        case 1: c = {"tdes", kAlgTripleDes, blockModes[i % 5], rnd(i % 2 ? 24 : 16), rnd(8), rnd(len), "", 8}; break;
        case 2: c = {"rc2", kAlgRc2, kModeCbc, rnd(16), rnd(8), rnd(len), "", 8}; break;
        case 3: {
            const size_t arc4Keys[] = {5, 7, 8, 10, 16, 20, 24, 32};  // the sizes the peer takes
            c = {"arc4", kAlgArc4, kModeCbc, rnd(arc4Keys[rng() % 8]), "", rnd(len), "", 1};
            break;
        }
        case 4: c = {"chacha20", kAlgChaCha20, kModeCbc, rnd(32), rnd(16), rnd(len), "", 1}; break;
        default: c = {"aead", kAlgChaCha20, kModeAead, rnd(32), rnd(12), rnd(len), rnd(rng() % 40), 1}; break;
        }
        cases.push_back(c);
    }
    std::string input;
    for (const Case &c : cases)
        input += c.peer + " " + std::to_string(c.mode) + " " + pypeer::toHex(c.key) + "x " + pypeer::toHex(c.iv) +
                 "x " + pypeer::toHex(c.plain) + "x " + pypeer::toHex(c.aad) + "x\n";
    bool ok = false;
    auto lines = pypeer::runLines(kPeer, input, &ok);
    ASSERT_TRUE(ok) << "python3 peer failed";
    ASSERT_EQ(lines.size(), cases.size());

    forEachCipherPath([&] {
        for (size_t i = 0; i < cases.size(); i++) {
            const Case &c = cases[i];
            SCOPED_TRACE("case " + std::to_string(i) + " " + c.peer + " mode " + std::to_string(c.mode) + " len " +
                         std::to_string(c.plain.size()));
            std::string want = lines[i] == "-" ? "" : pypeer::fromHex(lines[i]);
            std::string wantTag;
            if (c.mode == kModeAead) {
                wantTag = want.substr(want.size() - 16);
                want.resize(want.size() - 16);
            }
            CipherPtr cipher(_ovCrypt::createCipher(c.alg));
            ASSERT_TRUE(cipher);
            auto settings = [&](_ovSymSettings &s) {
                s.m_cipherMode = c.mode;
                s.setKeyLength((int32_t)c.key.size() * 8, c.alg);
                s.setSecretKey(c.key.data(), (uint32_t)c.key.size());
                if (c.alg == kAlgChaCha20 && c.mode != kModeAead) {
                    // The peer's 16-byte nonce is the 32-bit counter, then the 96-bit nonce.
                    s.m_initialCounter = load32le((const unsigned char *)c.iv.data());
                    s.setIv((const unsigned char *)c.iv.data() + 4, 12);
                } else if (!c.iv.empty()) {
                    s.setIv((const unsigned char *)c.iv.data(), (uint32_t)c.iv.size());
                }
                s.m_aad.append(c.aad.data(), (uint32_t)c.aad.size());
            };
            LogNull log;
            // Whole buffer, both ways.
            {
                _ovSymSettings s;
                settings(s);
                Bytes in(c.plain);
                DataBuffer out;
                ASSERT_TRUE(cipher->encryptAll(s, in, out, log));
                ASSERT_EQ(pypeer::toHex(str(out)), pypeer::toHex(want));
                if (c.mode == kModeAead) {
                    EXPECT_EQ(pypeer::toHex(str(s.authTag())), pypeer::toHex(wantTag));
                }
                EXPECT_EQ(str(in), c.plain) << "the caller's input is restored";
                _ovSymSettings d;
                settings(d);
                d.setAuthTag(wantTag.data(), (uint32_t)wantTag.size());
                Bytes ct(want);
                DataBuffer back;
                ASSERT_TRUE(cipher->decryptAll(d, ct, back, log));
                EXPECT_EQ(str(back), c.plain);
            }
            // Segments through one context per direction. Block ciphers in CBC, ECB, CFB and
            // OFB take whole blocks (the padded text for CBC and ECB, a whole-block prefix
            // for CFB and OFB); CTR and ARC4 any split; ChaCha20 multiples of 64 but the last.
            const bool stream = c.block == 1;
            uint32_t unit = stream ? (c.alg == kAlgArc4 ? 1 : c.plain.size() > 1000 ? 1024 : 64)
                                   : (c.mode == kModeCtr ? 1 : c.block);
            std::string plain = c.plain, expect = want;
            if (c.mode == kModeCbc || c.mode == kModeEcb) {
                if (!stream) {
                    const uint32_t p = c.block - plain.size() % c.block;
                    plain.append(p, (char)p);
                }
            } else if (!stream && c.mode != kModeCtr) {
                plain.resize(plain.size() - plain.size() % c.block);
                expect.resize(plain.size());
            }
            for (int dir = 0; dir < 2; dir++) {
                _ovSymSettings s;
                settings(s);
                _ovCryptContext ctx;
                if (!stream)
                    ctx.loadIvFromSettings(c.block, s);
                ASSERT_TRUE(cipher->initCrypt(dir == 0, s, &ctx, log));
                if (c.mode == kModeAead) {
                    ASSERT_TRUE(dir == 0 ? cipher->aead_encrypt_setup(&ctx, s, log)
                                         : cipher->aead_decrypt_setup(&ctx, s, log));
                }
                const std::string &src = dir == 0 ? plain : expect;
                DataBuffer out;
                uint32_t at = 0;
                for (uint32_t n : pieces((uint32_t)src.size(), unit, rng)) {
                    const auto *p = (const unsigned char *)src.data() + at;
                    ASSERT_TRUE(dir == 0 ? cipher->encryptSegment(&ctx, s, p, n, out, log)
                                         : cipher->decryptSegment(&ctx, s, p, n, out, log));
                    at += n;
                }
                EXPECT_EQ(pypeer::toHex(str(out)), pypeer::toHex(dir == 0 ? expect : plain)) << "direction " << dir;
                if (c.mode == kModeAead) {
                    if (dir == 1) {
                        s.setAuthTag(wantTag.data(), (uint32_t)wantTag.size());
                    }
                    ASSERT_TRUE(dir == 0 ? cipher->aead_encrypt_finalize(&ctx, s, log)
                                         : cipher->aead_decrypt_finalize(&ctx, s, log));
                    EXPECT_EQ(pypeer::toHex(str(s.authTag())), pypeer::toHex(wantTag));
                }
            }
        }
    });
}

TEST(LegacyCipherPeer, AgreesWithOpensslEnc)
{
    if (!testsupport::haveProgram("openssl"))
        GTEST_SKIP() << "openssl is not available";
    struct Case {
        const char *name;
        int32_t alg;
        uint32_t keyBytes, ivBytes;
        int32_t effectiveBits;  // RC2 only
    } cases[] = {
        {"bf-cbc", kAlgBlowfish, 16, 8, 0},
        {"des-cbc", kAlgDes, 8, 8, 0},
        {"des-ede3-cbc", kAlgTripleDes, 24, 8, 0},
        {"des-ede-cbc", kAlgTripleDes, 16, 8, 0},
        {"rc2-cbc", kAlgRc2, 16, 8, 128},
        {"rc2-40-cbc", kAlgRc2, 5, 8, 40},
        {"rc4", kAlgArc4, 16, 0, 0},
        {"rc4-40", kAlgArc4, 5, 0, 0},
        {"chacha20", kAlgChaCha20, 32, 16, 0},
    };
    testsupport::TempDir dir;
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const auto key = testsupport::randomBytes(c.keyBytes, 300 + (uint32_t)i);
        const auto iv = testsupport::randomBytes(c.ivBytes, 400 + (uint32_t)i);
        const auto plain = testsupport::randomBytes(37 + 11 * i, 500 + (uint32_t)i);
        const auto path = dir.path() / "plain.bin";
        testsupport::writeFileBytes(path, plain.data(), plain.size());
        std::string cmd = std::string("openssl enc -") + c.name + " -provider legacy -provider default -K " +
                          testsupport::toHex(key.data(), key.size()) + " -in '" + path.string() + "'";
        if (c.ivBytes)
            cmd += " -iv " + testsupport::toHex(iv.data(), iv.size());
        auto r = testsupport::runCommand(cmd);
        ASSERT_EQ(r.exitCode, 0);
        CipherPtr cipher(_ovCrypt::createCipher(c.alg));
        _ovSymSettings s;
        s.setKeyLength((int32_t)c.keyBytes * 8, c.alg);
        s.setSecretKey(key.data(), c.keyBytes);
        s.m_rc2EffectiveBits = c.effectiveBits;
        if (c.alg == kAlgChaCha20) {
            s.m_initialCounter = load32le(iv.data());
            s.setIv(iv.data() + 4, 12);
        } else if (c.ivBytes) {
            s.setIv(iv.data(), c.ivBytes);
        }
        DataBuffer in, out, back;
        in.append(plain.data(), (uint32_t)plain.size());
        LogNull log;
        ASSERT_TRUE(cipher->encryptAll(s, in, out, log));
        EXPECT_EQ(testsupport::toHex(out.getData(), out.getSize()), pypeer::toHex(r.out));
        ASSERT_TRUE(cipher->decryptAll(s, out, back, log));
        EXPECT_TRUE(back.equals(in));
    }
}
