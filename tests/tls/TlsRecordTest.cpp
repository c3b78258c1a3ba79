// The record layer without a peer: the framer fed in random splits, the status table, the
// record forms at their edges (padding lengths, fragment limit, TLS 1.3 inner type), and the
// CBC checks that must not tell a bad padding from a bad MAC.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "crypto/cipher/_ovCrypt.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/_ovLogger.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"
#include "tls/TlsConstants.h"
#include "tls/TlsRecord.h"
#include "tls/TlsSecurityParams.h"
#include "tls/TlsSuiteTable.h"

using Bytes = std::vector<unsigned char>;
using namespace tls;

namespace {

std::string hex(const unsigned char *p, size_t n) { return testsupport::toHex(p, n); }
std::string hex(const DataBuffer &b) { return hex(b.getData(), b.getSize()); }

using SetPtr = std::unique_ptr<TlsSecurityParams>;

// A writing and a reading set of one suite with the same keys.
struct Pair {
    SetPtr out{TlsSecurityParams::createNew()}, in{TlsSecurityParams::createNew()};
    const TlsCipherSuite *suite;

    explicit Pair(uint32_t id, uint32_t fixedIvLen = 0) : suite(findTlsSuiteById(id))
    {
        Bytes key(suite->keyLen, 0x11), mac(suite->macLen, 0x22), iv(fixedIvLen ? fixedIvLen : suite->fixedIvLen, 0x33);
        LogNull log;
        EXPECT_TRUE(out->setKeys(*suite, false, key.data(), (uint32_t)key.size(), mac.data(), (uint32_t)mac.size(),
                                 iv.data(), (uint32_t)iv.size(), log));
        EXPECT_TRUE(in->setKeys(*suite, true, key.data(), (uint32_t)key.size(), mac.data(), (uint32_t)mac.size(),
                                iv.data(), (uint32_t)iv.size(), log));
    }
};

void toRecord(const DataBuffer &wire, TlsRawRecord &r)
{
    r.clear();
    std::memcpy(r.header, wire.getData(), 5);
    r.contentType = wire.getData()[0];
    r.major = wire.getData()[1];
    r.minor = wire.getData()[2];
    r.body.append(wire.getData() + 5, wire.getSize() - 5);
}

}  // namespace

// A stream of records fed in random pieces gives the same records; the reader never takes a
// byte of the next record and answers NeedMore at every cut.
TEST(TlsRecordReader, RandomSplitsGiveTheSameRecords)
{
    std::mt19937 rng(0x5eed);
    DataBuffer stream;
    std::vector<Bytes> bodies;
    std::vector<size_t> ends;  // where each record ends in the stream
    for (uint32_t len : {0u, 1u, 5u, 300u, 16384u, 16384u + 2048u, 7u}) {
        Bytes body(len);
        for (auto &c : body)
            c = (unsigned char)rng();
        bodies.push_back(body);
        const unsigned char header[5] = {23, 3, 3, (unsigned char)(len >> 8), (unsigned char)len};
        stream.append(header, 5);
        stream.append(body.data(), len);
        ends.push_back(stream.getSize());
    }
    for (int round = 0; round < 50; round++) {
        TlsRecordReader reader;
        TlsRawRecord rec;
        size_t got = 0;
        ByteCursor all(stream.getData(), stream.getSize());
        while (!all.empty()) {
            const size_t piece = std::min<size_t>(all.remaining(), round == 0 ? 1 : 1 + rng() % 9000);
            ByteCursor chunk;
            ASSERT_TRUE(all.slice(piece, chunk));
            while (!chunk.empty()) {
                const TlsRecordStatus st = reader.read(chunk, rec);
                if (st == TlsRecordStatus::NeedMore) {
                    EXPECT_TRUE(chunk.empty());
                    continue;
                }
                ASSERT_EQ(TlsRecordStatus::Ok, st);
                ASSERT_LT(got, bodies.size());
                // Exactly the record's bytes were taken, none of the next one's.
                EXPECT_EQ(ends[got], stream.getSize() - all.remaining() - chunk.remaining());
                EXPECT_EQ(5u, reader.wanted());
                EXPECT_EQ(hex(bodies[got].data(), bodies[got].size()), hex(rec.body)) << "record " << got;
                EXPECT_FALSE(reader.midRecord());
                got++;
            }
        }
        EXPECT_EQ(bodies.size(), got);
        EXPECT_EQ(23u, rec.contentType);
        EXPECT_EQ(7u, rec.header[4]);
    }
}

// A header that announces more than the limit in force is refused as soon as its five bytes are
// in: not one byte of the body is taken, and the reader starts over.
TEST(TlsRecordReader, RefusesAnOversizedRecordAtItsHeader)
{
    const struct {
        size_t max;  // 0: the reader's default, the largest protected TLS 1.2 record
        uint32_t length;
        bool refused;
    } cases[] = {
        {kMaxPlainRecord, 16384, false},        {kMaxPlainRecord, 16385, true},
        {0, 16384 + 2048, false},               {0, 16384 + 2049, true},
        {kMaxProtectedRecord13, 16384 + 256, false}, {kMaxProtectedRecord13, 16384 + 257, true},
        {0, 0x7fff, true},  // once read as a ServerHello
        {0, 0x8002, true},  // a top bit is no longer dropped
        {kMaxPlainRecord, 0xffff, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "max " << c.max << " length " << c.length);
        DataBuffer wire;
        const unsigned char header[5] = {22, 3, 3, (unsigned char)(c.length >> 8), (unsigned char)c.length};
        wire.append(header, 5);
        wire.append("\x02\x00\x00", 3);  // what could pass for the start of a ServerHello
        TlsRecordReader reader;
        if (c.max)
            reader.setMaxBody(c.max);
        TlsRawRecord rec;
        ByteCursor in(wire.getData(), wire.getSize());
        const TlsRecordStatus st = reader.read(in, rec);
        if (!c.refused) {
            EXPECT_EQ(TlsRecordStatus::NeedMore, st);
            EXPECT_TRUE(in.empty());
            continue;
        }
        EXPECT_EQ(TlsRecordStatus::RecordOverflow, st);
        EXPECT_EQ(3u, in.remaining());
        EXPECT_EQ(c.length, reader.announcedLength());
        EXPECT_FALSE(reader.midRecord());
        EXPECT_EQ(0u, rec.body.getSize());
    }
    EXPECT_EQ(kAlertRecordOverflow, tlsRecordStatusInfo(TlsRecordStatus::RecordOverflow).alert);
}

TEST(TlsRecordReader, RefusesAnSsl2ClientHello)
{
    // An SSL 2.0 ClientHello: two-byte length with the top bit, then message type 1.
    const unsigned char hello[] = {0x80, 0x2e, 0x01, 0x03, 0x01, 0x00, 0x15};
    TlsRecordReader reader;
    TlsRawRecord rec;
    ByteCursor in(hello, sizeof hello);
    EXPECT_EQ(TlsRecordStatus::Ssl2ClientHello, reader.read(in, rec));
    const TlsRecordStatusInfo &info = tlsRecordStatusInfo(TlsRecordStatus::Ssl2ClientHello);
    EXPECT_EQ(kAlertInsufficientSecurity, info.alert);
    EXPECT_EQ((uint32_t)kFailSsl2Hello, info.connectFail);
    // A top bit without type 1 in the third byte is an ordinary (if odd) header.
    const unsigned char odd[] = {0x80, 0x03, 0x03, 0x00, 0x00};
    ByteCursor in2(odd, sizeof odd);
    TlsRecordReader r2;
    EXPECT_EQ(TlsRecordStatus::Ok, r2.read(in2, rec));
}

TEST(TlsRecordStatus, TableRowsAndAlerts)
{
    for (int i = 0; i <= (int)TlsRecordStatus::OutOfMemory; i++) {
        const TlsRecordStatusInfo &info = tlsRecordStatusInfo((TlsRecordStatus)i);
        EXPECT_EQ(i, (int)info.status);
        EXPECT_EQ(i > 1, info.text != nullptr) << i;
    }
    const struct {
        TlsRecordStatus s;
        int alert;
    } alerts[] = {{TlsRecordStatus::BadRecordMac, 20},         {TlsRecordStatus::DecryptFailed, 20},
                  {TlsRecordStatus::GcmAuthFailed, 20},        {TlsRecordStatus::AeadAuthFailed, 20},
                  {TlsRecordStatus::ShortForMac, 20},          {TlsRecordStatus::Tls13ContentType, 20},
                  {TlsRecordStatus::ChaChaReadIv, -1},         {TlsRecordStatus::Tls13GcmReadIv, -1},
                  {TlsRecordStatus::AlertTooShort, 50},        {TlsRecordStatus::ExplicitIvMissing, 47},
                  {TlsRecordStatus::CcsBadSize, 10},           {TlsRecordStatus::UnknownContentType, 10},
                  {TlsRecordStatus::WrappedHandshakeCut, 40},  {TlsRecordStatus::Ssl2ClientHello, 71}};
    for (const auto &a : alerts)
        EXPECT_EQ(a.alert, tlsRecordStatusInfo(a.s).alert) << (int)a.s;
    EXPECT_EQ(127u, tlsRecordStatusInfo(TlsRecordStatus::Tls13ContentTypeGcm).connectFail);
    EXPECT_EQ(0u, tlsRecordStatusInfo(TlsRecordStatus::Tls13ContentType).connectFail);
}

// Every protection round-trips through seal and open at every version it serves, with the
// sequence numbers moving in step; the null set writes the clear record.
TEST(TlsSecurityParams, EveryProtectionRoundTrips)
{
    const struct {
        uint32_t id;
        std::vector<uint32_t> minors;
    } suites[] = {{0x1301, {4}},       {0x1302, {4}},       {0x1303, {4}},       {0xc02f, {3}},       {0xc030, {3}},
                  {0xcca8, {3}},       {0x002f, {0, 1, 2, 3}}, {0x0035, {1, 3}}, {0x003c, {3}},       {0xc028, {3}},
                  {0x000a, {0, 1, 3}}, {0x0009, {1, 3}},    {0x0005, {0, 1, 3}}, {0x0004, {0, 3}}};
    LogNull log;
    std::mt19937 rng(7);
    for (const auto &s : suites) {
        for (uint32_t minor : s.minors) {
            SCOPED_TRACE(std::string(findTlsSuiteById(s.id)->name) + " minor " + std::to_string(minor));
            Pair p(s.id, s.id >> 8 == 0x13 ? 12 : 0);
            for (uint32_t len : {0u, 1u, 15u, 16u, 17u, 100u, 16384u}) {
                Bytes data(len);
                for (auto &c : data)
                    c = (unsigned char)rng();
                const unsigned char *bytes = len ? data.data() : (const unsigned char *)"";
                ASSERT_EQ(TlsRecordStatus::Ok, p.out->sealRecord(22, 3, minor, bytes, len, log));
                TlsRawRecord rec;
            toRecord(p.out->m_outputRecord, rec);
                EXPECT_EQ(minor == 4 ? 23u : 22u, rec.contentType);
                EXPECT_EQ(minor == 4 ? 3u : minor, rec.minor);
                ASSERT_EQ(TlsRecordStatus::Ok, p.in->openRecord(rec, minor, log));
                const uint32_t skip = p.in->explicitIvLength(minor);
                ASSERT_GE(rec.body.getSize(), skip);
                EXPECT_EQ(hex(data.data(), len), hex(rec.body.getData() + skip, rec.body.getSize() - skip));
                EXPECT_EQ(22u, rec.contentType);
                EXPECT_EQ(0, std::memcmp(p.out->m_sequence, p.in->m_sequence, 8));
            }
        }
    }
    std::unique_ptr<TlsSecurityParams> null(TlsSecurityParams::createNew());
    ASSERT_EQ(TlsRecordStatus::Ok, null->sealRecord(21, 3, 1, (const unsigned char *)"\x01\x00", 2, log));
    EXPECT_EQ("1503010002" "0100", hex(null->m_outputRecord));
    EXPECT_EQ("NULL", std::string(null->m_suite.name));
    EXPECT_EQ((uint32_t)kCipherPassThrough, null->m_suite.cipher);
}

// The padding is the smallest that fills the block: data + MAC one byte short of a block
// takes the single byte 0; data + MAC filling whole blocks takes B bytes of value B - 1.
TEST(TlsSecurityParams, CbcPaddingLengths)
{
    LogNull log;
    for (uint32_t id : {0x002fu, 0x000au}) {
        Pair p(id);
        const uint32_t block = p.suite->recordIvLen, mac = p.suite->macLen;
        for (uint32_t minor : {1u, 3u}) {
            const uint32_t iv = minor == 3 ? block : 0;
            // (len + mac + 1) % block == 0: one padding byte.
            const uint32_t shortLen = 3 * block - mac - 1;
            const uint32_t fullLen = 4 * block - mac;
            for (auto [len, total] : {std::pair<uint32_t, uint32_t>{shortLen, shortLen + mac + 1},
                                      {fullLen, fullLen + mac + block}}) {
                Bytes data(len, 0x5a);
                ASSERT_EQ(TlsRecordStatus::Ok, p.out->sealRecord(23, 3, minor, data.data(), len, log));
                EXPECT_EQ(iv + total, p.out->m_outputRecord.getSize() - 5) << id << " " << len;
                // The receiver sees the padding bytes: decrypt raw with a twin cipher.
                TlsRawRecord rec;
            toRecord(p.out->m_outputRecord, rec);
                ASSERT_EQ(TlsRecordStatus::Ok, p.in->openRecord(rec, minor, log));
                EXPECT_EQ(iv + len, rec.body.getSize());
            }
        }
    }
}

// A CBC record with bad padding and one with a bad MAC come out alike: the same status, the
// same log text, the same alert; so do padding lengths running past the record.
TEST(TlsSecurityParams, BadPaddingAndBadMacAreOneFailure)
{
    const TlsCipherSuite &suite = *findTlsSuiteById(0x002f);
    const Bytes key(16, 0x11), macKey(20, 0x22), iv(16, 0x33);
    // The test encrypts plain texts of its choice under the record keys with the same
    // chaining rule (TLS 1.2: a leading IV block the receiver drops).
    auto forge = [&](const Bytes &plain, TlsRawRecord &r) {
        _ovCrypt *aes = _ovCrypt::createCipher(2);
        _ovSymSettings s;
        _ovCryptContext ctx;
        s.m_cipherMode = 0;
        s.setKeyLength(128, 2);
        s.setSecretKey(key.data(), 16);
        s.setIv(iv.data(), 16);
        LogNull log;
        aes->initCrypt(true, s, &ctx, log);
        ctx.loadIvFromSettings(16, s);
        DataBuffer out;
        aes->encryptSegment(&ctx, s, plain.data(), (uint32_t)plain.size(), out, log);
        delete aes;
        r.clear();
        const unsigned char h[5] = {23, 3, 3, (unsigned char)(out.getSize() >> 8), (unsigned char)out.getSize()};
        std::memcpy(r.header, h, 5);
        r.contentType = 23, r.major = 3, r.minor = 3;
        r.body.append(out.getData(), out.getSize());
    };
    auto open = [&](const Bytes &plain, std::string &logText) {
        TlsRawRecord rec;
        forge(plain, rec);
        std::unique_ptr<TlsSecurityParams> in(TlsSecurityParams::createNew());
        LogNull quiet;
        EXPECT_TRUE(in->setKeys(suite, true, key.data(), 16, macKey.data(), 20, iv.data(), 16, quiet));
        _ovLogger log;
        const TlsRecordStatus st = in->openRecord(rec, 3, log);
        logText = testsupport::logText(log);
        return st;
    };
    // A good record: IV block, 40 data bytes, its MAC, 3 bytes of padding 3... built by the set.
    std::unique_ptr<TlsSecurityParams> mac(TlsSecurityParams::createNew());
    LogNull quiet;
    ASSERT_TRUE(mac->setKeys(suite, false, key.data(), 16, macKey.data(), 20, iv.data(), 16, quiet));
    const Bytes data(40, 0x61);
    unsigned char tag[20];
    ASSERT_EQ(20u, mac->computeRecordMac(23, 3, 3, data.data(), 40, tag));
    auto build = [&](uint8_t padValue, uint32_t padCount, bool flipMac) {
        Bytes plain(16, 0x77);  // the explicit IV block
        plain.insert(plain.end(), data.begin(), data.end());
        plain.insert(plain.end(), tag, tag + 20);
        if (flipMac)
            plain[16 + 40 + 5] ^= 1;
        for (uint32_t i = 0; i < padCount; i++)
            plain.push_back(padValue);
        return plain;
    };
    // 16 + 40 + 20 = 76: 3 bytes of 3 plus the length byte fill 80.
    std::string goodLog, badPadLog, badMacLog, longPadLog, zeroLog;
    ASSERT_EQ(TlsRecordStatus::Ok, open(build(3, 4, false), goodLog));
    Bytes badPad = build(3, 4, false);
    badPad[badPad.size() - 2] = 2;  // one padding byte wrong
    const TlsRecordStatus s1 = open(badPad, badPadLog);
    const TlsRecordStatus s2 = open(build(3, 4, true), badMacLog);
    Bytes longPad = build(3, 4, false);
    longPad.back() = 200;  // padding longer than the record
    const TlsRecordStatus s3 = open(longPad, longPadLog);
    EXPECT_EQ(TlsRecordStatus::BadRecordMac, s1);
    EXPECT_EQ(TlsRecordStatus::BadRecordMac, s2);
    EXPECT_EQ(TlsRecordStatus::BadRecordMac, s3);
    EXPECT_EQ(badMacLog, badPadLog);
    EXPECT_EQ(badMacLog, longPadLog);
    EXPECT_NE(std::string::npos, badMacLog.find("Invalid MAC")) << badMacLog;
    EXPECT_EQ(20, tlsRecordStatusInfo(s1).alert);
    // A received padding of 0 (the length byte alone) is accepted: 16 + 43 data + 20 MAC + 1.
    const Bytes data43(43, 0x62);
    ASSERT_EQ(20u, mac->computeRecordMac(23, 3, 3, data43.data(), 43, tag));
    Bytes zeroPad(16, 0x77);
    zeroPad.insert(zeroPad.end(), data43.begin(), data43.end());
    zeroPad.insert(zeroPad.end(), tag, tag + 20);
    zeroPad.push_back(0);
    EXPECT_EQ(TlsRecordStatus::Ok, open(zeroPad, zeroLog));
}

// python3's AES-GCM seals records (TLS 1.2 and 1.3 forms, the Pair's keys) whose protected form
// fits its limit: plain text of exactly 16,384 bytes opens, one byte more is a record_overflow.
const char *kGcmSealer = R"PY(
import sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
key, iv = bytes([0x11]) * 16, bytes([0x33]) * 12
for line in sys.stdin:
    minor, n = map(int, line.split())
    plain = bytes((i * 7) & 0xff for i in range(n))
    seq = bytes(8)
    if minor == 4:
        inner = plain + bytes([23])
        aad = bytes([23, 3, 3]) + (len(inner) + 16).to_bytes(2, 'big')
        nonce = bytes(a ^ b for a, b in zip(iv, bytes(4) + seq))
        print(AESGCM(key).encrypt(nonce, inner, aad).hex())
    else:
        aad = seq + bytes([23, 3, 3]) + n.to_bytes(2, 'big')
        print((seq + AESGCM(key).encrypt(iv[:4] + seq, plain, aad)).hex())
)PY";

TEST(TlsSecurityParams, PlainTextOverTheLimitIsRefused)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 is not installed";
    const struct {
        uint32_t minor, plainLen;
        TlsRecordStatus want;
    } cases[] = {{3, 16384, TlsRecordStatus::Ok}, {3, 16385, TlsRecordStatus::RecordOverflow},
                 {4, 16384, TlsRecordStatus::Ok}, {4, 16385, TlsRecordStatus::RecordOverflow}};
    std::string input;
    for (const auto &c : cases)
        input += std::to_string(c.minor) + " " + std::to_string(c.plainLen) + "\n";
    bool ok = false;
    const std::vector<std::string> lines = pypeer::runLines(kGcmSealer, input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(std::size(cases), lines.size());
    for (size_t i = 0; i < lines.size(); i++) {
        const auto &c = cases[i];
        SCOPED_TRACE(testing::Message() << "minor " << c.minor << " plain " << c.plainLen);
        Pair p(c.minor == 4 ? 0x1301 : 0xc02f, c.minor == 4 ? 12 : 0);
        const Bytes body = testsupport::fromHex(lines[i]);
        // Inside the protected limit, so the header alone does not give it away.
        ASSERT_LE(body.size(), (size_t)p.in->maxRecordBody(c.minor));
        TlsRawRecord rec;
        const unsigned char header[5] = {23, 3, 3, (unsigned char)(body.size() >> 8), (unsigned char)body.size()};
        std::memcpy(rec.header, header, 5);
        rec.contentType = 23;
        rec.major = rec.minor = 3;
        rec.body.append(body.data(), (uint32_t)body.size());
        _ovLogger log;
        EXPECT_EQ(c.want, p.in->openRecord(rec, c.minor, log)) << testsupport::logText(log);
        if (c.want == TlsRecordStatus::Ok) {
            EXPECT_EQ(c.plainLen + p.in->explicitIvLength(c.minor), rec.body.getSize());
        }
    }
    // The limits themselves: the clear state, TLS 1.0-1.2 protection, TLS 1.3 protection.
    std::unique_ptr<TlsSecurityParams> clear(TlsSecurityParams::createNew());
    EXPECT_EQ(16384u, clear->maxRecordBody(3));
    EXPECT_EQ(16384u + 2048, Pair(0x002f).in->maxRecordBody(1));
    EXPECT_EQ(16384u + 256, Pair(0x1301, 12).in->maxRecordBody(4));
}

TEST(TlsSecurityParams, Tls13InnerTypeAndChangeCipherSpec)
{
    LogNull log;
    Pair p(0x1301, 12);
    // An inner plain text of zeros only has no content type.
    ASSERT_EQ(TlsRecordStatus::Ok, p.out->sealRecord(0, 3, 4, (const unsigned char *)"\0\0\0", 3, log));
    TlsRawRecord zeros;
                toRecord(p.out->m_outputRecord, zeros);
    EXPECT_EQ(TlsRecordStatus::Tls13ContentTypeGcm, p.in->openRecord(zeros, 4, log));
    EXPECT_EQ(20, tlsRecordStatusInfo(TlsRecordStatus::Tls13ContentTypeGcm).alert);
    // Padding zeros after the type are stripped.
    Pair q(0x1303, 12);
    const unsigned char padded[] = {'h', 'i', 23, 0, 0, 0};
    ASSERT_EQ(TlsRecordStatus::Ok, q.out->sealRecord(0, 3, 4, padded, 5, log));
    TlsRawRecord rec;
                toRecord(q.out->m_outputRecord, rec);
    ASSERT_EQ(TlsRecordStatus::Ok, q.in->openRecord(rec, 4, log));
    EXPECT_EQ(23u, rec.contentType);
    EXPECT_EQ("6869", hex(rec.body));
    // A ChangeCipherSpec passes unprotected and leaves the sequence number alone.
    const Bytes seqBefore(q.in->m_sequence, q.in->m_sequence + 8);
    TlsRawRecord ccs;
    ccs.contentType = 20, ccs.major = 3, ccs.minor = 3;
    ccs.body.appendByte(1);
    ASSERT_EQ(TlsRecordStatus::Ok, q.in->openRecord(ccs, 4, log));
    EXPECT_EQ("01", hex(ccs.body));
    EXPECT_EQ(seqBefore, Bytes(q.in->m_sequence, q.in->m_sequence + 8));
    // Under TLS 1.2 the same record would be decrypted (and refused).
    Pair g(0xc02f);
    EXPECT_EQ(TlsRecordStatus::GcmTooShort, g.in->openRecord(ccs, 3, log));
}

TEST(TlsSecurityParams, LengthsIvsAndSequence)
{
    LogNull log;
    Pair g(0xc02f);
    Bytes big(16385, 1);
    EXPECT_EQ(TlsRecordStatus::FragmentTooLong, g.out->sealRecord(23, 3, 3, big.data(), 16385, log));
    EXPECT_EQ(TlsRecordStatus::NothingToEncrypt, g.out->sealRecord(23, 3, 3, nullptr, 0, log));
    const Bytes unchanged(8, 0);
    EXPECT_EQ(unchanged, Bytes(g.out->m_sequence, g.out->m_sequence + 8)) << "a refused record is not counted";
    TlsRawRecord tiny;
    tiny.contentType = 23, tiny.major = 3, tiny.minor = 3;
    tiny.body.append(big.data(), 23);
    EXPECT_EQ(TlsRecordStatus::GcmTooShort, g.in->openRecord(tiny, 3, log));
    Pair c(0xcca8);
    tiny.body.shorten(8);
    EXPECT_EQ(TlsRecordStatus::AeadTooShort, c.in->openRecord(tiny, 3, log));
    // Wrong fixed IV lengths: GCM wants 4 (TLS 1.2) or 12 (TLS 1.3), ChaCha20-Poly1305 12.
    Pair g13(0x1301);  // keyed with the row's 4 bytes
    EXPECT_EQ(TlsRecordStatus::Tls13GcmWriteIv, g13.out->sealRecord(23, 3, 4, big.data(), 10, log));
    tiny.body.append(big.data(), 20);
    EXPECT_EQ(TlsRecordStatus::Tls13GcmReadIv, g13.in->openRecord(tiny, 4, log));
    EXPECT_EQ(-1, tlsRecordStatusInfo(TlsRecordStatus::Tls13GcmReadIv).alert);
    Pair c8(0xcca8, 8);
    EXPECT_EQ(TlsRecordStatus::ChaChaWriteIv, c8.out->sealRecord(23, 3, 3, big.data(), 10, log));
    EXPECT_EQ(TlsRecordStatus::ChaChaReadIv, c8.in->openRecord(tiny, 3, log));
    // The sequence number counts big-endian with carry.
    std::unique_ptr<TlsSecurityParams> s(TlsSecurityParams::createNew());
    std::memset(s->m_sequence + 5, 0xff, 3);
    s->incrementSequence();
    EXPECT_EQ("0000000001000000", hex(s->m_sequence, 8));
    std::memset(s->m_sequence, 0xff, 8);
    s->incrementSequence();
    EXPECT_EQ("0000000000000000", hex(s->m_sequence, 8));
}

// A tampered record of each protection is refused with bad_record_mac, and the reading set
// stays usable for nothing else (no plain text is released).
TEST(TlsSecurityParams, TamperedRecordsAreRefused)
{
    LogNull log;
    for (uint32_t id : {0x1301u, 0xc02fu, 0xcca8u, 0x002fu, 0x0005u}) {
        const uint32_t minor = id == 0x1301 ? 4 : 3;
        for (size_t flip : {5u, 20u, 40u}) {
            Pair p(id, id == 0x1301 ? 12 : 0);
            const Bytes data(40, 0x41);
            ASSERT_EQ(TlsRecordStatus::Ok, p.out->sealRecord(23, 3, minor, data.data(), 40, log));
            TlsRawRecord rec;
            toRecord(p.out->m_outputRecord, rec);
            rec.body.getData()[flip] ^= 0x10;
            const TlsRecordStatus st = p.in->openRecord(rec, minor, log);
            EXPECT_NE(TlsRecordStatus::Ok, st) << id << " " << flip;
            EXPECT_EQ(20, tlsRecordStatusInfo(st).alert) << id << " " << flip;
        }
    }
}

// The handshake messages of a TLS 1.3 record: whole messages in order, a tail of one to three
// bytes or a message longer than the rest refused with the bytes left over.
TEST(TlsRecordReader, WrappedHandshakeMessages)
{
    const struct {
        const char *hex;
        TlsRecordStatus status;
        std::vector<size_t> sizes;
        size_t left;
        uint32_t badLength;
    } cases[] = {
        {"", TlsRecordStatus::Ok, {}, 0, 0},
        {"14000000", TlsRecordStatus::Ok, {4}, 0, 0},
        {"080000020000" "0b000001aa", TlsRecordStatus::Ok, {6, 5}, 0, 0},
        {"0b000001aa" "0f", TlsRecordStatus::WrappedHandshakeCut, {5}, 1, 0},
        {"0b000001aa" "0f0000", TlsRecordStatus::WrappedHandshakeCut, {5}, 3, 0},
        {"0f000005aabb", TlsRecordStatus::WrappedHandshakeTooLong, {}, 6, 5},
        {"14000000" "0fffffff00", TlsRecordStatus::WrappedHandshakeTooLong, {4}, 5, 0xffffff},
    };
    for (const auto &c : cases) {
        const Bytes in = testsupport::fromHex(c.hex);
        std::vector<std::span<const unsigned char>> msgs;
        size_t left = 99;
        uint32_t bad = 99;
        EXPECT_EQ(c.status, splitWrappedHandshake(in.data(), in.size(), msgs, left, bad)) << c.hex;
        EXPECT_EQ(c.left, left) << c.hex;
        EXPECT_EQ(c.badLength, bad) << c.hex;
        std::vector<size_t> sizes;
        size_t at = 0;
        for (const auto &m : msgs) {
            EXPECT_EQ(in.data() + at, m.data()) << c.hex;
            sizes.push_back(m.size());
            at += m.size();
        }
        EXPECT_EQ(c.sizes, sizes) << c.hex;
    }
}
