// The public vector files: NIST CAVP (AES KAT and MMT for ECB/CBC/CFB128/OFB, GCM encrypt and
// decrypt, XTS) and Wycheproof (aes_gcm, aes_cbc_pkcs5, aes_wrap, aes_xts). One runner per
// family; every vector on every path, every expected rejection rejected.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "CipherTestUtil.h"
#include "crypto/cipher/_ovCryptAes2.h"
#include "support/TestSupport.h"

using namespace ciphertest;
using namespace cipher;
namespace fs = std::filesystem;

namespace {

using Record = std::map<std::string, std::string>;

// CAVP .rsp: "[SECTION]" headers and "Name = value" lines; a blank line ends a record. The
// bracketed values are kept under their names ("[Taglen = 128]" gives "Taglen"), a bare
// header such as "[ENCRYPT]" under "section". A lone "FAIL" line sets "FAIL".
void forEachRecord(const fs::path &file, const std::function<void(const Record &)> &fn)
{
    std::ifstream in(file, std::ios::binary);
    std::string line;
    Record header, rec;
    auto flush = [&] {
        if (rec.count("COUNT") || rec.count("Count")) {
            Record all = header;
            for (auto &kv : rec)
                all[kv.first] = kv.second;
            fn(all);
        }
        rec.clear();
    };
    auto trim = [](std::string s) {
        while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\n'))
            s.pop_back();
        while (!s.empty() && s.front() == ' ')
            s.erase(0, 1);
        return s;
    };
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#')
            continue;
        if (line[0] == '[') {
            flush();
            std::string body = line.substr(1, line.find(']') - 1);
            size_t eq = body.find('=');
            if (eq == std::string::npos)
                header["section"] = trim(body);
            else
                header[trim(body.substr(0, eq))] = trim(body.substr(eq + 1));
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            rec[trim(line)] = "1";
        else
            rec[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    flush();
}

fs::path cavpDir() { return testsupport::testdataDir() / "nist-cavp"; }

// Wycheproof files flattened by python3 into one line per test: fields separated by
// spaces, each byte string prefixed with '-' so empty ones survive.
std::vector<std::vector<std::string>> wycheproofLines(const std::string &file, const std::string &fields)
{
    auto r = testsupport::runCommand(
        "python3 -c \"import json,sys\nd=json.load(open(sys.argv[1]))\nfor g in d['testGroups']:\n for t in "
        "g['tests']:\n  t=dict(t,**{k:v for k,v in g.items() if k!='tests'})\n  print(t['tcId'],t['result'],"
        "'|'.join(t['flags']) or '-',*['-'+str(t.get(f,'')) for f in sys.argv[2].split(',')])\" " +
        (testsupport::testdataDir() / "wycheproof" / file).string() + " " + fields);
    std::vector<std::vector<std::string>> out;
    EXPECT_EQ(0, r.exitCode);
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> v;
        std::string w;
        while (words >> w)
            v.push_back(w[0] == '-' ? w.substr(1) : w);
        out.push_back(v);
    }
    return out;
}

bool haveWycheproof()
{
    return fs::is_directory(testsupport::testdataDir() / "wycheproof") && testsupport::haveProgram("python3");
}

}  // namespace

TEST(CipherVectorFiles, CavpAesBlockModes)
{
    const fs::path dir = cavpDir() / "aes";
    if (!fs::is_directory(dir))
        GTEST_SKIP() << "NIST CAVP vectors not found at " << dir << " (public data, not part of the repository)";
    const std::pair<const char *, int> prefixes[] = {
        {"ECB", kModeEcb}, {"CBC", kModeCbc}, {"CFB128", kModeCfb}, {"OFB", kModeOfb}};
    std::mt19937_64 rng(0xca5);
    int count = 0;
    onEveryPath([&] {
        for (const char *sub : {"KAT_AES", "aesmmt"})
            for (const auto &entry : fs::directory_iterator(dir / sub)) {
                const std::string name = entry.path().filename().string();
                int mode = -1;
                for (auto [prefix, m] : prefixes)
                    if (name.rfind(prefix, 0) == 0)
                        mode = m;  // CFB1 and CFB8 files match no prefix
                if (mode < 0)
                    continue;
                SCOPED_TRACE(name);
                forEachRecord(entry.path(), [&](const Record &r) {
                    SCOPED_TRACE(r.at("section") + " COUNT " + r.at("COUNT"));
                    AesCall call;
                    call.mode = mode;
                    call.key = unhex(r.at("KEY"));
                    call.iv = r.count("IV") ? unhex(r.at("IV")) : Bytes(16, 0);
                    const Bytes pt = unhex(r.at("PLAINTEXT")), ct = unhex(r.at("CIPHERTEXT"));
                    const bool enc = r.at("section") == "ENCRYPT";
                    Result res = aesSegments(enc, call, enc ? pt : ct, rng);
                    ASSERT_TRUE(res.ok);
                    EXPECT_EQ(hex(enc ? ct : pt), hex(res.data));
                    count++;
                });
            }
    });
    EXPECT_GT(count, 1000);
}

TEST(CipherVectorFiles, CavpGcm)
{
    const fs::path dir = cavpDir() / "mac" / "gcmtestvectors";
    if (!fs::is_directory(dir))
        GTEST_SKIP() << "NIST CAVP GCM vectors not found at " << dir << " (public data, not part of the repository)";
    std::mt19937_64 rng(0x6c);
    int count = 0, rejected = 0;
    onEveryPath([&] {
        for (const auto &entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            const bool encryptFile = name.find("Encrypt") != std::string::npos;
            SCOPED_TRACE(name);
            forEachRecord(entry.path(), [&](const Record &r) {
                SCOPED_TRACE("Count " + r.at("Count") + " IVlen " + r.at("IVlen") + " Taglen " + r.at("Taglen"));
                AesCall call;
                call.mode = kModeGcm;
                call.key = unhex(r.at("Key"));
                call.iv = unhex(r.at("IV"));
                call.aad = unhex(r.at("AAD"));
                const Bytes ct = unhex(r.at("CT")), tag = unhex(r.at("Tag"));
                const bool fail = r.count("FAIL") != 0;
                const bool segmented = count % 2 == 1;
                if (!fail) {
                    // Encryption always yields the 16-byte tag; the vector's tag is its prefix.
                    const Bytes pt = unhex(r.at("PT"));
                    Result e = segmented ? aesSegments(true, call, pt, rng) : aesWhole(true, call, pt);
                    ASSERT_TRUE(e.ok);
                    EXPECT_EQ(hex(ct), hex(e.data));
                    EXPECT_EQ(hex(tag), hex(e.tag).substr(0, 2 * tag.size()));
                }
                if (!encryptFile) {
                    call.tag = tag;
                    Result d = segmented ? aesSegments(false, call, ct, rng) : aesWhole(false, call, ct);
                    // Tags shorter than 12 bytes are never accepted by decryption (a tag
                    // that short gives too little assurance); longer ones must check out.
                    const bool shortTag = tag.size() < 12;
                    EXPECT_EQ(!fail && !shortTag, d.ok);
                    if (d.ok) {
                        EXPECT_EQ(r.at("PT"), hex(d.data));
                    }
                    rejected += !d.ok;
                }
                count++;
            });
        }
    });
    EXPECT_GT(count, 40000);
    EXPECT_GT(rejected, 5000);
}

TEST(CipherVectorFiles, CavpXts)
{
    const fs::path dir = cavpDir() / "aes" / "XTSTestVectors";
    if (!fs::is_directory(dir))
        GTEST_SKIP() << "NIST CAVP XTS vectors not found at " << dir << " (public data, not part of the repository)";
    std::mt19937_64 rng(0x715);
    int count = 0;
    onEveryPath([&] {
        for (const auto &folder : fs::directory_iterator(dir))
            for (const auto &entry : fs::directory_iterator(folder.path())) {
                SCOPED_TRACE(entry.path().string());
                forEachRecord(entry.path(), [&](const Record &r) {
                    SCOPED_TRACE(r.at("section") + " COUNT " + r.at("COUNT"));
                    if (std::stoi(r.at("DataUnitLen")) % 8 != 0)
                        return;  // bit-length data units are not byte streams
                    const Bytes key = unhex(r.at("Key"));
                    AesCall call;
                    call.mode = kModeXts;
                    call.key.assign(key.begin(), key.begin() + key.size() / 2);
                    call.tweakKey.assign(key.begin() + key.size() / 2, key.end());
                    _ovCryptAes2 aes;
                    _ovSymSettings s;
                    if (r.count("i")) {
                        call.tweak = unhex(r.at("i"));
                        configure(s, call);
                    } else {
                        call.tweak = Bytes(16, 0);
                        configure(s, call);
                        s.m_xtsUseDataUnit = true;
                        s.m_xtsDataUnit = std::stoull(r.at("DataUnitSeqNumber"));
                    }
                    const Bytes pt = unhex(r.at("PT")), ct = unhex(r.at("CT"));
                    const bool enc = r.at("section") == "ENCRYPT";
                    DataBuffer in, out;
                    in.append(enc ? pt.data() : ct.data(), (uint32_t)pt.size());
                    LogNull log;
                    ASSERT_TRUE(enc ? aes.encryptAll(s, in, out, log) : aes.decryptAll(s, in, out, log));
                    EXPECT_EQ(hex(enc ? ct : pt), hex(out));
                    count++;
                });
            }
    });
    EXPECT_GT(count, 1000);
}

TEST(CipherVectorFiles, WycheproofAesGcm)
{
    if (!haveWycheproof())
        GTEST_SKIP() << "Wycheproof vectors (../shared/testdata/wycheproof) or python3 not found";
    const auto lines = wycheproofLines("aes_gcm_test.json", "key,iv,aad,msg,ct,tag");
    ASSERT_GT(lines.size(), 300u);
    std::mt19937_64 rng(0x9c);
    onEveryPath([&] {
        for (const auto &v : lines) {
            SCOPED_TRACE("tcId " + v[0] + " " + v[2]);
            AesCall call;
            call.mode = kModeGcm;
            call.key = unhex(v[3]);
            call.iv = unhex(v[4]);
            call.aad = unhex(v[5]);
            const Bytes msg = unhex(v[6]), ct = unhex(v[7]), tag = unhex(v[8]);
            const bool valid = v[1] == "valid";
            if (valid) {
                Result e = aesSegments(true, call, msg, rng);
                ASSERT_TRUE(e.ok);
                EXPECT_EQ(hex(ct), hex(e.data));
                EXPECT_EQ(hex(tag), hex(e.tag));
            }
            call.tag = tag;
            for (int way = 0; way < 2; way++) {
                Result d = way ? aesSegments(false, call, ct, rng) : aesWhole(false, call, ct);
                EXPECT_EQ(valid, d.ok) << (way ? "segments" : "whole");
                if (valid && d.ok) {
                    EXPECT_EQ(hex(msg), hex(d.data));
                }
            }
        }
    });
}

TEST(CipherVectorFiles, WycheproofAesCbcPkcs5)
{
    if (!haveWycheproof())
        GTEST_SKIP() << "Wycheproof vectors (../shared/testdata/wycheproof) or python3 not found";
    const auto lines = wycheproofLines("aes_cbc_pkcs5_test.json", "key,iv,msg,ct");
    ASSERT_GT(lines.size(), 200u);
    onEveryPath([&] {
        for (const auto &v : lines) {
            SCOPED_TRACE("tcId " + v[0] + " " + v[2]);
            AesCall call;
            call.key = unhex(v[3]);
            call.iv = unhex(v[4]);
            const Bytes msg = unhex(v[5]), ct = unhex(v[6]);
            const bool valid = v[1] == "valid";
            if (valid) {
                Result e = aesWhole(true, call, msg);
                ASSERT_TRUE(e.ok);
                EXPECT_EQ(hex(ct), hex(e.data));
            }
            Result d = aesWhole(false, call, ct);
            EXPECT_EQ(valid, d.ok);
            if (valid && d.ok) {
                EXPECT_EQ(hex(msg), hex(d.data));
            }
            if (!valid) {
                EXPECT_TRUE(d.data.empty());
            }
        }
    });
}

TEST(CipherVectorFiles, WycheproofAesWrap)
{
    if (!haveWycheproof())
        GTEST_SKIP() << "Wycheproof vectors (../shared/testdata/wycheproof) or python3 not found";
    const auto lines = wycheproofLines("aes_wrap_test.json", "key,msg,ct");
    ASSERT_GT(lines.size(), 150u);
    onEveryPath([&] {
        for (const auto &v : lines) {
            SCOPED_TRACE("tcId " + v[0] + " " + v[2]);
            const Bytes key = unhex(v[3]), msg = unhex(v[4]), ct = unhex(v[5]);
            DataBuffer kek, data, wrapped, out;
            kek.append(key.data(), (uint32_t)key.size());
            data.append(msg.data(), (uint32_t)msg.size());
            wrapped.append(ct.data(), (uint32_t)ct.size());
            LogNull log;
            const bool valid = v[1] == "valid";
            const bool ok = aesKeyUnwrap(kek, wrapped, out, log);
            if (valid) {
                ASSERT_TRUE(ok);
                EXPECT_EQ(hex(msg), hex(out));
                DataBuffer again;
                ASSERT_TRUE(aesKeyWrap(kek, data, again, log));
                EXPECT_EQ(hex(ct), hex(again));
            } else {
                EXPECT_FALSE(ok);
                EXPECT_EQ(0u, out.getSize());
            }
        }
    });
}

TEST(CipherVectorFiles, WycheproofAesXts)
{
    if (!haveWycheproof())
        GTEST_SKIP() << "Wycheproof vectors (../shared/testdata/wycheproof) or python3 not found";
    const auto lines = wycheproofLines("aes_xts_test.json", "key,iv,msg,ct");
    ASSERT_GT(lines.size(), 100u);
    std::mt19937_64 rng(0x75);
    int valid = 0;
    onEveryPath([&] {
        for (const auto &v : lines) {
            SCOPED_TRACE("tcId " + v[0] + " " + v[2]);
            const Bytes key = unhex(v[3]), msg = unhex(v[5]), ct = unhex(v[6]);
            AesCall call;
            call.mode = kModeXts;
            call.key.assign(key.begin(), key.begin() + key.size() / 2);
            call.tweakKey.assign(key.begin() + key.size() / 2, key.end());
            call.tweak = unhex(v[4]);
            call.tweak.resize(16, 0);
            for (bool enc : {true, false}) {
                Result r = aesSegments(enc, call, enc ? msg : ct, rng);
                EXPECT_EQ(v[1] == "valid", r.ok);
                if (v[1] == "valid") {
                    EXPECT_EQ(hex(enc ? ct : msg), hex(r.data));
                }
            }
            valid += v[1] == "valid";
        }
    });
    EXPECT_GT(valid, 100);
}
