// Digest cores against peers: libcrypto and python3 hashlib on random inputs of every length
// up to 300 bytes and across block boundaries, large inputs fed in random pieces, published
// vectors where no peer exists, and the NIST CAVP byte-oriented files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "DigestTestUtil.h"
#include "crypto/hash/Blake2b.h"
#include "crypto/hash/Md2.h"
#include "crypto/hash/Md4.h"
#include "crypto/hash/Md5.h"
#include "crypto/hash/Ripemd.h"
#include "crypto/hash/Sha2.h"
#include "crypto/hash/Sha3.h"
#include "support/TestSupport.h"

using namespace digesttest;

namespace {

// An incremental digest: absorbs pieces, then closes.
struct Stream {
    std::function<void(const unsigned char *, size_t)> update;
    std::function<Bytes()> final;
};

template <class T, size_t Len>
Stream objectStream(std::shared_ptr<T> obj)
{
    return {[obj](const unsigned char *p, size_t n) { obj->update(p, n); },
            [obj] {
                Bytes out(Len);
                obj->final(out.data());
                return out;
            }};
}

struct Alg {
    const char *name;  // our label; also python's hashlib name where it has one
    const char *evpName;  // libcrypto name, or nullptr
    const char *pyName;  // hashlib name, or nullptr
    size_t len;
    std::function<Bytes(const unsigned char *, size_t)> oneShot;
    std::function<Stream()> stream;
};

template <size_t Len>
Bytes call(bool (*fn)(const unsigned char *, size_t, unsigned char *), const unsigned char *p, size_t n)
{
    Bytes out(Len);
    EXPECT_TRUE(fn(p, n, out.data()));
    return out;
}

Stream sha3Stream(unsigned len)
{
    auto obj = std::make_shared<_ovSha3>();
    unsigned rate = sha3RateWords(len);
    return {[obj, rate](const unsigned char *p, size_t n) { obj->update(p, n, rate); },
            [obj, rate, len] {
                Bytes out(len);
                obj->final(out.data(), rate, len);
                return out;
            }};
}

template <class R>
Stream ripemdStream()
{
    auto obj = std::make_shared<R>();
    obj->initialize();
    return objectStream<R, R::kDigestLength>(obj);
}

const std::vector<Alg> &algorithms()
{
    static const std::vector<Alg> algs = {
        {"sha1", "SHA1", "sha1", 20,
         [](const unsigned char *p, size_t n) {
             Bytes o(20);
             sha1OfBytes(p, n, o.data());
             return o;
         },
         [] {
             auto s = std::make_shared<_ovSha1>();
             s->initialize();
             return objectStream<_ovSha1, 20>(s);
         }},
        {"sha1 (_ovSha2)", "SHA1", "sha1", 20, nullptr,
         [] { return objectStream<_ovSha2, 20>(std::make_shared<_ovSha2>(160)); }},
        {"sha256", "SHA256", "sha256", 32, [](auto p, auto n) { return call<32>(sha256OfBytes, p, n); },
         [] { return objectStream<_ovSha2, 32>(std::make_shared<_ovSha2>(256)); }},
        {"sha384", "SHA384", "sha384", 48, [](auto p, auto n) { return call<48>(sha384OfBytes, p, n); },
         [] { return objectStream<_ovSha2, 48>(std::make_shared<_ovSha2>(384)); }},
        {"sha512", "SHA512", "sha512", 64, [](auto p, auto n) { return call<64>(sha512OfBytes, p, n); },
         [] { return objectStream<_ovSha2, 64>(std::make_shared<_ovSha2>(512)); }},
        {"md5", "MD5", "md5", 16,
         [](const unsigned char *p, size_t n) {
             Bytes o(16);
             _ovMd5().digestBytes(p, n, o.data());
             return o;
         },
         [] { return objectStream<_ovMd5, 16>(std::make_shared<_ovMd5>()); }},
        {"md4", "MD4", nullptr, 16, nullptr, [] { return objectStream<_ovMd4, 16>(std::make_shared<_ovMd4>()); }},
        {"md2", nullptr, nullptr, 16,
         [](const unsigned char *p, size_t n) {
             Bytes o(16);
             _ovMd2 m;
             md2OfBytes(m, p, n, o.data());
             return o;
         },
         [] {
             auto m = std::make_shared<_ovMd2>();
             m->reset();
             return objectStream<_ovMd2, 16>(m);
         }},
        {"ripemd128", nullptr, nullptr, 16,
         [](const unsigned char *p, size_t n) {
             Bytes o(16);
             Ripemd128().digestBytes(p, n, o.data());
             return o;
         },
         ripemdStream<Ripemd128>},
        {"ripemd160", "RIPEMD160", "ripemd160", 20,
         [](const unsigned char *p, size_t n) {
             Bytes o(20);
             Ripemd160().digestBytes(p, n, o.data());
             return o;
         },
         ripemdStream<Ripemd160>},
        {"ripemd256", nullptr, nullptr, 32,
         [](const unsigned char *p, size_t n) {
             Bytes o(32);
             Ripemd256().digestBytes(p, n, o.data());
             return o;
         },
         ripemdStream<Ripemd256>},
        {"ripemd320", nullptr, nullptr, 40,
         [](const unsigned char *p, size_t n) {
             Bytes o(40);
             Ripemd320().digestBytes(p, n, o.data());
             return o;
         },
         ripemdStream<Ripemd320>},
        {"sha3_224", "SHA3-224", "sha3_224", 28, [](auto p, auto n) { return call<28>(sha3_224OfBytes, p, n); },
         [] { return sha3Stream(28); }},
        {"sha3_256", "SHA3-256", "sha3_256", 32, [](auto p, auto n) { return call<32>(sha3_256OfBytes, p, n); },
         [] { return sha3Stream(32); }},
        {"sha3_384", "SHA3-384", "sha3_384", 48, [](auto p, auto n) { return call<48>(sha3_384OfBytes, p, n); },
         [] { return sha3Stream(48); }},
        {"sha3_512", "SHA3-512", "sha3_512", 64, [](auto p, auto n) { return call<64>(sha3_512OfBytes, p, n); },
         [] { return sha3Stream(64); }},
        {"blake2b", "BLAKE2B-512", "blake2b", 64, nullptr,
         [] {
             auto b = std::make_shared<_ovBlake2b>();
             b->initialize(64, nullptr, 0);
             return objectStream<_ovBlake2b, 64>(b);
         }},
    };
    return algs;
}

// Every form we have of one algorithm over one message: one-shot, whole-message update,
// and random-sized pieces.
std::vector<Bytes> allForms(const Alg &alg, const Bytes &msg, std::mt19937_64 &rng)
{
    std::vector<Bytes> r;
    if (alg.oneShot)
        r.push_back(alg.oneShot(msg.data(), msg.size()));
    Stream whole = alg.stream();
    whole.update(msg.data(), msg.size());
    r.push_back(whole.final());
    Stream pieces = alg.stream();
    for (size_t off = 0; off < msg.size();) {
        size_t k = std::min<size_t>(msg.size() - off, rng() % 200);
        pieces.update(msg.data() + off, k);
        off += k;
    }
    r.push_back(pieces.final());
    return r;
}

}  // namespace

// Lengths 0..300 cover every block boundary of 16, 64, 72, 104, 128, 136 and 144 bytes up to
// two blocks; the message is random and every form must equal libcrypto's digest.
TEST(Digest, EveryLengthMatchesLibcrypto)
{
    onEveryPath([] {
        for (const Alg &alg : algorithms()) {
            if (!alg.evpName)
                continue;
            SCOPED_TRACE(alg.name);
            std::mt19937_64 rng(kSeed);
            for (size_t n = 0; n <= 300; n++) {
                SCOPED_TRACE("seed " + std::to_string(kSeed) + " length " + std::to_string(n));
                Bytes msg = randomBytes(rng, n);
                Bytes want = evpDigest(alg.evpName, msg.data(), msg.size());
                if (want.empty()) {
                    std::printf("libcrypto lacks %s; skipped\n", alg.evpName);
                    break;
                }
                for (const Bytes &got : allForms(alg, msg, rng))
                    ASSERT_EQ(hex(want), hex(got));
            }
        }
    });
}

// Over 2 MiB fed in random pieces (some larger than many blocks).
TEST(Digest, LargeInputInRandomPiecesMatchesLibcrypto)
{
    std::mt19937_64 rng(kSeed + 1);
    const Bytes msg = randomBytes(rng, (2u << 20) + 777);
    onEveryPath([&] {
        for (const Alg &alg : algorithms()) {
            if (!alg.evpName)
                continue;
            SCOPED_TRACE(alg.name);
            Bytes want = evpDigest(alg.evpName, msg.data(), msg.size());
            if (want.empty())
                continue;
            Stream s = alg.stream();
            for (size_t off = 0; off < msg.size();) {
                size_t k = std::min<size_t>(msg.size() - off, rng() % 70000);
                s.update(msg.data() + off, k);
                off += k;
            }
            EXPECT_EQ(hex(want), hex(s.final()));
            if (alg.oneShot) {
                EXPECT_EQ(hex(want), hex(alg.oneShot(msg.data(), msg.size())));
            }
        }
    });
}

// python3 hashlib in one batch: random messages of 0..300 bytes plus boundary lengths.
TEST(Digest, MatchesPythonHashlib)
{
    if (!testsupport::haveProgram("python3"))
        GTEST_SKIP() << "python3 not on PATH";
    std::mt19937_64 rng(kSeed + 2);
    std::vector<Bytes> msgs;
    for (size_t n : {0, 1, 55, 56, 63, 64, 65, 71, 72, 73, 103, 104, 111, 112, 127, 128, 129, 135, 136, 143, 144, 145})
        msgs.push_back(randomBytes(rng, n));
    for (int i = 0; i < 40; i++)
        msgs.push_back(randomBytes(rng, rng() % 301));
    // An algorithm this python lacks prints "-" and is skipped.
    std::string input,
        script =
            "import hashlib,sys\ndef h(n,m):\n    try:\n        return hashlib.new(n,m).hexdigest()\n"
            "    except ValueError:\n        return '-'\nfor line in sys.stdin:\n    m=bytes.fromhex(line.strip())\n";
    for (const Bytes &m : msgs)
        input += hex(m) + "\n";
    std::vector<const Alg *> used;
    for (const Alg &alg : algorithms())
        if (alg.pyName && alg.oneShot)
            used.push_back(&alg);
    script += "    print(' '.join(h(n,m) for n in [";
    for (const Alg *a : used)
        script += std::string("'") + a->pyName + "',";
    script += "]))\n";
    testsupport::TempDir dir;
    std::ofstream(dir.path() / "h.py") << script;
    auto r = testsupport::runCommand("python3 " + (dir.path() / "h.py").string(), input);
    ASSERT_EQ(0, r.exitCode);
    onEveryPath([&] {
        std::istringstream lines(r.out);
        for (const Bytes &m : msgs) {
            SCOPED_TRACE("seed " + std::to_string(kSeed + 2) + " length " + std::to_string(m.size()));
            for (const Alg *a : used) {
                std::string want;
                lines >> want;
                if (want != "-") {
                    EXPECT_EQ(want, hex(a->oneShot(m.data(), m.size()))) << a->name;
                }
            }
        }
    });
}

// MD4 has no hashlib entry here; the openssl command with the legacy provider is its peer.
TEST(Digest, Md4MatchesOpensslCommand)
{
    if (!testsupport::haveProgram("openssl"))
        GTEST_SKIP() << "openssl not on PATH";
    std::mt19937_64 rng(kSeed + 3);
    for (size_t n : {0, 1, 55, 56, 63, 64, 65, 119, 120, 300, 5000}) {
        SCOPED_TRACE("seed " + std::to_string(kSeed + 3) + " length " + std::to_string(n));
        Bytes msg = randomBytes(rng, n);
        auto r = testsupport::runCommand("openssl dgst -md4 -provider legacy -provider default -binary",
                                         std::string(msg.begin(), msg.end()));
        if (r.exitCode != 0)
            GTEST_SKIP() << "openssl has no MD4 here";
        _ovMd4 md4;
        md4.update(msg.data(), msg.size());
        Bytes got(16);
        md4.final(got.data());
        EXPECT_EQ(hex(asBytes(r.out)), hex(got));
    }
}

// Published suites for the digests without a peer on this machine (RFC 1319 for MD2, the
// designers' test messages for RIPEMD), run through every form.
TEST(Digest, PublishedVectors)
{
    const std::string alpha = "abcdefghijklmnopqrstuvwxyz";
    const std::string alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string digits8;
    for (int i = 0; i < 8; i++)
        digits8 += "1234567890";
    const std::string million(1000000, 'a');
    struct V {
        const char *alg;
        std::string msg;
        const char *digest;
    };
    const V vectors[] = {
        {"md2", "", "8350e5a3e24c153df2275c9f80692773"},
        {"md2", "a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
        {"md2", "abc", "da853b0d3f88d99b30283a69e6ded6bb"},
        {"md2", "message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
        {"md2", alpha, "4e8ddff3650292ab5a4108c3aa47940b"},
        {"md2", alnum, "da33def2a42df13975352846c30338cd"},
        {"md2", digits8, "d5976f79d83d3a0dc9806c3c66f3efd8"},
        {"md4", "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"md4", "message digest", "d9130a8164549fe818874806e1c7014b"},
        {"md4", digits8, "e33b4ddc9c38f2199c3e7b164fcc0536"},
        {"ripemd128", "", "cdf26213a150dc3ecb610f18f6b38b46"},
        {"ripemd128", "a", "86be7afa339d0fc7cfc785e72f578d33"},
        {"ripemd128", "abc", "c14a12199c66e4ba84636b0f69144c77"},
        {"ripemd128", "message digest", "9e327b3d6e523062afc1132d7df9d1b8"},
        {"ripemd128", million, "4a7f5723f954eba1216c9d8f6320431f"},
        {"ripemd160", "", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"ripemd160", "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"ripemd160", million, "52783243c1697bdbe16d37f97f68f08325dc1528"},
        {"ripemd256", "", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
        {"ripemd256", "a", "f9333e45d857f5d90a91bab70a1eba0cfb1be4b0783c9acfcd883a9134692925"},
        {"ripemd256", "abc", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
        {"ripemd256", "message digest", "87e971759a1ce47a514d5c914c392c9018c7c46bc14465554afcdf54a5070c0e"},
        {"ripemd256", million, "ac953744e10e31514c150d4d8d7b677342e33399788296e43ae4850ce4f97978"},
        {"ripemd320", "", "22d65d5661536cdc75c1fdf5c6de7b41b9f27325ebc61e8557177d705a0ec880151c3a32a00899b8"},
        {"ripemd320", "a", "ce78850638f92658a5a585097579926dda667a5716562cfcf6fbe77f63542f99b04705d6970dff5d"},
        {"ripemd320", "abc", "de4c01b3054f8930a79d09ae738e92301e5a17085beffdc1b8d116713e74f82fa942d64cdbc4682d"},
        {"ripemd320", "message digest",
         "3a8e28502ed45d422f68844f9dd316e7b98533fa3f2a91d29f84d425c88d6b4eff727df66a7c0197"},
        {"ripemd320", million, "bdee37f4371e20646b8b0d862dda16292ae36f40965e8c8509e63d1dbddecc503e2b63eb9245bb66"},
    };
    std::map<std::string, const Alg *> byName;
    for (const Alg &a : algorithms())
        byName[a.name] = &a;
    std::mt19937_64 rng(kSeed + 4);
    for (const V &v : vectors) {
        SCOPED_TRACE(std::string(v.alg) + " of " + std::to_string(v.msg.size()) + " bytes");
        for (const Bytes &got : allForms(*byName.at(v.alg), asBytes(v.msg), rng))
            EXPECT_EQ(v.digest, hex(got));
    }
}

// Closing rules that the forms above would not show: the SHA-2 object resets after final,
// MD5 does not, and SHA-3 takes uneven updates.
TEST(Digest, ObjectLifecycle)
{
    const Bytes abc = asBytes("abc");
    _ovSha2 s(256);
    Bytes first(32), second(32), empty(32);
    s.update(abc.data(), abc.size());
    s.final(first.data());
    s.final(second.data());
    sha256OfBytes(nullptr, 0, empty.data());
    EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", hex(first));
    EXPECT_EQ(hex(empty), hex(second));

    // Heap objects come ready for input and go through the tag-checked delete.
    _ovSha2 *heap = _ovSha2::createSha256();
    ASSERT_NE(nullptr, heap);
    heap->update(abc.data(), abc.size());
    heap->update(nullptr, 5);
    heap->final(second.data());
    EXPECT_EQ(hex(first), hex(second));
    heap->update(abc.data(), 2);
    heap->reset();
    heap->update(abc.data(), abc.size());
    heap->final(second.data());
    EXPECT_EQ(hex(first), hex(second));
    OrvaneObject::deleteObject(heap);

    _ovMd5 m;
    Bytes m1(16), m2(16);
    m.update(abc.data(), abc.size());
    m.final(m1.data());
    m.final(m2.data());
    EXPECT_NE(hex(m1), hex(m2));

    std::mt19937_64 rng(kSeed + 5);
    Bytes msg = randomBytes(rng, 273);
    _ovSha3 s3;
    s3.update(msg.data(), 1, 17);
    s3.update(msg.data() + 1, 135, 17);
    s3.update(msg.data() + 136, 137, 17);
    Bytes got(32), want(32);
    s3.final(got.data(), 17, 32);
    sha3_256OfBytes(msg.data(), msg.size(), want.data());
    EXPECT_EQ(hex(want), hex(got));

    // Null data hashes the empty message; null out is ignored.
    Bytes nul(20), emp(20);
    sha1OfBytes(nullptr, 5, nul.data());
    sha1OfBytes(reinterpret_cast<const unsigned char *>(""), 0, emp.data());
    EXPECT_EQ(hex(emp), hex(nul));
    EXPECT_FALSE(sha256OfBytes(abc.data(), 3, nullptr));
    EXPECT_FALSE(sha3_256OfBytes(abc.data(), 3, nullptr));
}

// Keyed BLAKE2b with every output length against python's hashlib.blake2b; the set-up
// refuses bad lengths and leaves a zeroed object.
TEST(Digest, Blake2bKeyedAndLengths)
{
    _ovBlake2b b;
    const unsigned char key[65] = {};
    EXPECT_FALSE(b.initialize(0, nullptr, 0));
    EXPECT_FALSE(b.initialize(65, nullptr, 0));
    EXPECT_FALSE(b.initialize(32, key, 65));
    EXPECT_EQ(0u, b.outputLength());
    EXPECT_TRUE(b.initialize(1, nullptr, 0));
    EXPECT_TRUE(b.initialize(64, key, 64));

    if (!testsupport::haveProgram("python3"))
        GTEST_SKIP() << "python3 not on PATH";
    std::mt19937_64 rng(kSeed + 6);
    struct Case {
        Bytes key, msg;
        unsigned outLen;
    };
    std::vector<Case> cases;
    std::string input;
    for (unsigned outLen = 1; outLen <= 64; outLen++) {
        Case c{randomBytes(rng, rng() % 65), randomBytes(rng, rng() % 400), outLen};
        if (outLen == 2)
            c.msg.clear();  // keyed empty message: the key block is the final block
        if (outLen == 3)
            c.msg.resize(128);
        input += "-" + hex(c.key) + " -" + hex(c.msg) + " " + std::to_string(outLen) + "\n";
        cases.push_back(c);
    }
    auto r =
        testsupport::runCommand("python3 -c \"import hashlib,sys\nfor l in sys.stdin:\n k,m,n=l.split()\n "
                                "print(hashlib.blake2b(bytes.fromhex(m.strip('-')),key=bytes.fromhex(k.strip('-')),"
                                "digest_size=int(n)).hexdigest())\"",
                                input);
    ASSERT_EQ(0, r.exitCode);
    std::istringstream lines(r.out);
    for (const Case &c : cases) {
        SCOPED_TRACE("seed " + std::to_string(kSeed + 6) + " outLen " + std::to_string(c.outLen));
        std::string want;
        lines >> want;
        _ovBlake2b o;
        ASSERT_TRUE(o.initialize(c.outLen, c.key.data(), (unsigned)c.key.size()));
        o.update(c.msg.data(), c.msg.size());
        Bytes got(c.outLen);
        o.final(got.data());
        EXPECT_EQ(want, hex(got));
    }
}

// SHA-256 tree hash: leaves of 1 MiB combined pairwise, an odd last digest carried up.
TEST(Digest, Sha256TreeHash)
{
    std::mt19937_64 rng(kSeed + 7);
    const Bytes data = randomBytes(rng, 3 * kSha256TreeLeafSize - 5);
    auto sha = [](const unsigned char *p, size_t n) {
        Bytes o(32);
        sha256OfBytes(p, n, o.data());
        return o;
    };
    Bytes out(32);
    ASSERT_TRUE(sha256TreeHash(data.data(), kSha256TreeLeafSize, out.data()));
    EXPECT_EQ(hex(sha(data.data(), kSha256TreeLeafSize)), hex(out));

    Bytes d0 = sha(data.data(), kSha256TreeLeafSize), d1 = sha(data.data() + kSha256TreeLeafSize, 1);
    Bytes pair = d0;
    pair.insert(pair.end(), d1.begin(), d1.end());
    ASSERT_TRUE(sha256TreeHash(data.data(), kSha256TreeLeafSize + 1, out.data()));
    EXPECT_EQ(hex(sha(pair.data(), 64)), hex(out));

    d1 = sha(data.data() + kSha256TreeLeafSize, kSha256TreeLeafSize);
    Bytes d2 = sha(data.data() + 2 * kSha256TreeLeafSize, data.size() - 2 * kSha256TreeLeafSize);
    pair = d0;
    pair.insert(pair.end(), d1.begin(), d1.end());
    Bytes top = sha(pair.data(), 64);
    top.insert(top.end(), d2.begin(), d2.end());
    ASSERT_TRUE(sha256TreeHash(data.data(), data.size(), out.data()));
    EXPECT_EQ(hex(sha(top.data(), 64)), hex(out));

    Bytes one(32, 0xab), got(32, 0);
    EXPECT_TRUE(sha256TreeCombine(one.data(), 32, got.data()));
    EXPECT_EQ(hex(one), hex(got));
    Bytes untouched(32, 0x11), list(48, 1);
    EXPECT_FALSE(sha256TreeCombine(list.data(), 48, untouched.data()));
    EXPECT_FALSE(sha256TreeCombine(list.data(), 0, untouched.data()));
    EXPECT_FALSE(sha256TreeCombine(nullptr, 32, untouched.data()));
    EXPECT_EQ(hex(Bytes(32, 0x11)), hex(untouched));
    EXPECT_FALSE(sha256TreeHash(data.data(), 10, nullptr));
}

// ---- NIST CAVP byte-oriented SHS files: one runner for ShortMsg/LongMsg and one for Monte ----

namespace {

std::map<std::string, std::string> nextRecord(std::istream &in, std::string &section)
{
    std::map<std::string, std::string> rec;
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty()) {
            if (!rec.empty())
                return rec;
            continue;
        }
        if (line[0] == '#')
            continue;
        if (line[0] == '[') {
            section = line;
            continue;
        }
        auto eq = line.find(" = ");
        if (eq != std::string::npos)
            rec[line.substr(0, eq)] = line.substr(eq + 3);
    }
    return rec;
}

const Alg *algByName(const std::string &name)
{
    for (const Alg &a : algorithms())
        if (name == a.name)
            return &a;
    return nullptr;
}

}  // namespace

TEST(Digest, NistCavpShs)
{
    const auto dir = testsupport::testdataDir() / "nist-cavp" / "shs" / "shabytetestvectors";
    if (!std::filesystem::is_directory(dir))
        GTEST_SKIP() << "CAVP vectors not found at " << dir << " (public data, not part of the repository)";
    const std::pair<const char *, const char *> files[] = {
        {"SHA1", "sha1"}, {"SHA256", "sha256"}, {"SHA384", "sha384"}, {"SHA512", "sha512"}};
    std::mt19937_64 rng(kSeed + 8);
    onEveryPath([&] {
        for (auto [file, name] : files) {
            const Alg *alg = algByName(name);
            for (const char *kind : {"ShortMsg", "LongMsg"}) {
                std::ifstream in(dir / (std::string(file) + kind + ".rsp"), std::ios::binary);
                ASSERT_TRUE(in) << file << kind;
                std::string section;
                int count = 0;
                for (auto rec = nextRecord(in, section); !rec.empty(); rec = nextRecord(in, section)) {
                    if (!rec.count("Len"))
                        continue;
                    SCOPED_TRACE(std::string(file) + kind + " Len=" + rec["Len"]);
                    Bytes msg = unhex(rec["Msg"]);
                    msg.resize(std::stoul(rec["Len"]) / 8);
                    for (const Bytes &got : allForms(*alg, msg, rng))
                        ASSERT_EQ(rec["MD"], hex(got));
                    count++;
                }
                EXPECT_GT(count, 0);
            }
            // Monte: MD[i] = H(MD[i-3] || MD[i-2] || MD[i-1]) for 1000 steps per checkpoint.
            std::ifstream in(dir / (std::string(file) + "Monte.rsp"), std::ios::binary);
            ASSERT_TRUE(in);
            std::string section;
            Bytes seed;
            int checkpoints = 0;
            for (auto rec = nextRecord(in, section); !rec.empty(); rec = nextRecord(in, section)) {
                if (rec.count("Seed")) {
                    seed = unhex(rec["Seed"]);
                    continue;
                }
                if (!rec.count("MD"))
                    continue;
                Bytes m0 = seed, m1 = seed, m2 = seed;
                for (int i = 3; i < 1003; i++) {
                    Bytes msg = m0;
                    msg.insert(msg.end(), m1.begin(), m1.end());
                    msg.insert(msg.end(), m2.begin(), m2.end());
                    m0 = m1;
                    m1 = m2;
                    m2 = alg->oneShot(msg.data(), msg.size());
                }
                seed = m2;
                ASSERT_EQ(rec["MD"], hex(seed)) << file << " Monte COUNT " << rec["COUNT"];
                checkpoints++;
            }
            EXPECT_EQ(100, checkpoints);
        }
    });
}
