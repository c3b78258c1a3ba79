// The packet codec against an independent python construction of the same packets (each cipher
// and MAC, encrypt-then-MAC or not, chacha20-poly1305, zlib), and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/ByteOrder.h"
#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "net/ssh/SshAlgorithms.h"
#include "net/ssh/SshMsg.h"
#include "net/ssh/SshPacketCodec.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

using testsupport::fromHex;
using testsupport::randomBytes;
using testsupport::logText;
using testsupport::toHex;

namespace {

struct Keys {
    DataBuffer key, iv, mac;
    Keys(SshCipherCode c, SshMacCode m, uint32_t seed)
    {
        const SshCipherInfo *ci = sshCipherByCode(c);
        const SshMacInfo *mi = sshMacByCode(m);
        auto k = randomBytes(ci->keyBytes, seed), v = randomBytes(16, seed + 1), h = randomBytes(mi->keyBytes, seed + 2);
        key.append(k.data(), (uint32_t)k.size());
        iv.append(v.data(), (uint32_t)v.size());
        mac.append(h.data(), (uint32_t)h.size());
    }
    SshDirectionKeys dir() const { return {&key, &iv, &mac}; }
    std::string hex(const DataBuffer &b) const { return b.getSize() ? toHex(b.getData(), b.getSize()) : "-"; }
};

std::vector<std::vector<unsigned char>> samplePayloads(uint32_t seed)
{
    std::vector<std::vector<unsigned char>> out;
    for (size_t n : {1, 15, 16, 17, 59, 100, 1000, 32000})
        out.push_back(randomBytes(n, seed + (uint32_t)n));
    // Compressible text for the zlib cases.
    std::string text;
    for (int i = 0; i < 300; i++)
        text += "the same words again ";
    out.emplace_back(text.begin(), text.end());
    return out;
}

std::string joinHex(const std::vector<std::vector<unsigned char>> &ps)
{
    std::string s;
    for (const auto &p : ps)
        s += (s.empty() ? "" : ",") + toHex(p.data(), p.size());
    return s;
}

// Feeds a stream in random splits through a reader; the payloads' hex, comma separated.
std::string readAll(SshPacketOpener &opener, uint32_t seq, const std::vector<unsigned char> &wire, uint32_t seed,
                    std::string &error)
{
    SshPacketReader reader(opener, seq);
    std::mt19937 rng(seed);
    _ovLogger log;
    std::string out;
    size_t at = 0;
    while (at < wire.size()) {
        const uint32_t piece = std::min<uint32_t>((uint32_t)(wire.size() - at), 1 + rng() % 700);
        uint32_t off = 0;
        while (off < piece) {
            uint32_t used = 0;
            DataBuffer payload;
            auto r = reader.feed(wire.data() + at + off, piece - off, used, payload, log);
            off += used;
            if (r == SshPacketReader::Result::Error) {
                error = sshPacketStatusText(reader.lastStatus());
                return out;
            }
            if (r == SshPacketReader::Result::Packet)
                out += (out.empty() ? "" : ",") + toHex(payload.getData(), payload.getSize());
            else if (used == 0)
                break;
        }
        at += piece;
    }
    return out;
}

struct Combo {
    SshCipherCode cipher;
    SshMacCode mac;
    bool zlib;
};

std::vector<Combo> peerCombos()
{
    // Each cipher with a plain and an encrypt-then-MAC MAC; the MACs rotate so that each one
    // meets block and stream ciphers.
    const SshCipherCode ciphers[] = {kSshCipherNone,       kSshCipherAes256Cbc,  kSshCipherAes128Cbc,
                                 kSshCipherAes192Cbc,  kSshCipherAes256Ctr,  kSshCipherAes128Ctr,
                                 kSshCipherAes192Ctr,  kSshCipherBlowfishCbc, kSshCipher3DesCbc,
                                 kSshCipherArcfour128, kSshCipherArcfour256};
    const SshMacCode plain[] = {kSshMacSha1, kSshMacMd5, kSshMacSha256, kSshMacSha512,
                            kSshMacRipemd160, kSshMacSha1_96};
    const SshMacCode etm[] = {kSshMacSha1Etm, kSshMacSha256Etm, kSshMacSha512Etm};
    std::vector<Combo> out;
    size_t i = 0;
    for (SshCipherCode c : ciphers) {
        out.push_back({c, plain[i % 6], false});
        out.push_back({c, etm[i % 3], false});
        ++i;
    }
    out.push_back({kSshCipherChaChaPoly, kSshMacNone, false});
    out.push_back({kSshCipherChaChaPoly, kSshMacSha256, true});
    out.push_back({kSshCipherAes128Ctr, kSshMacSha256Etm, true});
    out.push_back({kSshCipherAes256Cbc, kSshMacSha1, true});
    return out;
}

TEST(SshPacketCodec, MatchesPythonPacketsBothWays)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not available";
    const auto combos = peerCombos();
    const auto payloads = samplePayloads(77);
    const uint32_t seq0 = 0xFFFFFFFD;  // wraps inside the run
    std::string input;
    std::vector<std::vector<unsigned char>> ours;
    for (size_t i = 0; i < combos.size(); i++) {
        const Combo &c = combos[i];
        const Keys k(c.cipher, c.mac, 1000 + (uint32_t)i * 7);
        _ovLogger log;
        SshPacketSealer sealer;
        ASSERT_TRUE(sealer.install(true, c.cipher, c.mac, k.dir(), false, log)) << logText(log);
        sealer.setCompression(c.zlib);
        std::vector<unsigned char> wire;
        uint32_t seq = seq0;
        for (const auto &p : payloads) {
            DataBuffer in, out;
            in.append(p.data(), (uint32_t)p.size());
            uint32_t clear = 0;
            ASSERT_EQ(sealer.seal(in, seq++, out, clear, log), SshPacketStatus::Ok);
            wire.insert(wire.end(), out.getData(), out.getData() + out.getSize());
        }
        const std::string prefix = std::string(sshCipherByCode(c.cipher)->name) + " " +
                                   sshMacByCode(c.mac)->name + " " + (c.zlib ? "1" : "0") + " " + k.hex(k.key) +
                                   " " + k.hex(k.iv) + " " + k.hex(k.mac) + " " + std::to_string(seq0) + " ";
        input += "open " + prefix + toHex(wire.data(), wire.size()) + "\n";
        input += "seal " + prefix + joinHex(payloads) + "\n";
    }
    bool ok = false;
    const auto script = testsupport::readFileBytes(std::string(ORVANE_SOURCE_DIR) + "/tests/net/ssh/SshPacketPeer.py");
    auto lines = pypeer::runLines(std::string(script.begin(), script.end()), input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), combos.size() * 2);
    const std::string expected = joinHex(payloads);
    for (size_t i = 0; i < combos.size(); i++) {
        const Combo &c = combos[i];
        SCOPED_TRACE(std::string(sshCipherByCode(c.cipher)->name) + " / " + sshMacByCode(c.mac)->name +
                     (c.zlib ? " / zlib" : ""));
        EXPECT_EQ(lines[2 * i], expected) << "python could not read our packets";
        const Keys k(c.cipher, c.mac, 1000 + (uint32_t)i * 7);
        _ovLogger log;
        SshPacketOpener opener;
        ASSERT_TRUE(opener.install(false, c.cipher, c.mac, k.dir(), false, log));
        opener.setCompression(c.zlib);
        std::string error;
        EXPECT_EQ(readAll(opener, seq0, fromHex(lines[2 * i + 1]), (uint32_t)i, error), expected);
        EXPECT_EQ(error, "");
    }
}

// A sealer and an opener with the same keys, for the refusal cases.
struct Pair {
    Keys k;
    SshPacketSealer sealer;
    SshPacketOpener opener;
    _ovLogger log;
    Pair(SshCipherCode c, SshMacCode m) : k(c, m, 5)
    {
        EXPECT_TRUE(sealer.install(true, c, m, k.dir(), false, log));
        EXPECT_TRUE(opener.install(false, c, m, k.dir(), false, log));
    }
    std::vector<unsigned char> seal(const std::vector<unsigned char> &p, uint32_t seq, uint32_t *clear = nullptr)
    {
        DataBuffer in, out;
        in.append(p.data(), (uint32_t)p.size());
        uint32_t c = 0;
        EXPECT_EQ(sealer.seal(in, seq, out, c, log), SshPacketStatus::Ok);
        if (clear)
            *clear = c;
        return std::vector<unsigned char>(out.getData(), out.getData() + out.getSize());
    }
    SshPacketStatus open(const std::vector<unsigned char> &wire, uint32_t seq, DataBuffer &payload)
    {
        uint32_t remaining = 0;
        const uint32_t n = opener.firstBlockSize();
        if (wire.size() < n)
            return SshPacketStatus::Empty;
        SshPacketStatus st = opener.openFirst(wire.data(), seq, remaining, log);
        if (st != SshPacketStatus::Ok)
            return st;
        if (wire.size() != n + remaining)
            return SshPacketStatus::TooSmall;
        return opener.openRest(wire.data() + n, remaining, seq, payload, log);
    }
};

TEST(SshPacketCodec, TamperedPacketsAreRefused)
{
    struct Case {
        SshCipherCode cipher;
        SshMacCode mac;
        SshPacketStatus expect;
    } cases[] = {
        {kSshCipherAes128Ctr, kSshMacSha256, SshPacketStatus::MacInvalid},
        {kSshCipherAes128Cbc, kSshMacSha1_96, SshPacketStatus::MacInvalid},
        {kSshCipherAes256Ctr, kSshMacSha512Etm, SshPacketStatus::MacInvalid},
        {kSshCipherNone, kSshMacMd5, SshPacketStatus::MacInvalid},
        {kSshCipherChaChaPoly, kSshMacNone, SshPacketStatus::PolyMacInvalid},
    };
    const auto payload = randomBytes(200, 9);
    for (const Case &c : cases) {
        SCOPED_TRACE(sshCipherByCode(c.cipher)->name);
        // A body byte past the first block, then the last MAC or tag byte.
        for (bool lastByte : {false, true}) {
            Pair p(c.cipher, c.mac);
            auto wire = p.seal(payload, 7);
            wire[lastByte ? wire.size() - 1 : 60] ^= 0x01;
            DataBuffer out;
            EXPECT_EQ(p.open(wire, 7, out), c.expect) << (lastByte ? "MAC byte" : "body byte");
            EXPECT_EQ(out.getSize(), 0u);
        }
        // The right bytes under another sequence number fail as well (chacha20-poly1305 already
        // reads another length).
        Pair p(c.cipher, c.mac);
        const auto wire = p.seal(payload, 7);
        DataBuffer out;
        const SshPacketStatus st = p.open(wire, 8, out);
        if (c.cipher == kSshCipherChaChaPoly)
            EXPECT_NE(st, SshPacketStatus::Ok);
        else
            EXPECT_EQ(st, c.expect);
        EXPECT_EQ(out.getSize(), 0u);
    }
}

TEST(SshPacketCodec, BlockMisalignedLengthIsRefused)
{
    // Encrypt-then-MAC: the clear length must cover whole cipher blocks.
    {
        Pair p(kSshCipherAes128Cbc, kSshMacSha256Etm);
        unsigned char first[4];
        store32be(first, 21);
        uint32_t remaining = 0;
        EXPECT_EQ(p.opener.openFirst(first, 0, remaining, p.log), SshPacketStatus::NotBlockAligned);
        store32be(first, 32);
        EXPECT_EQ(p.opener.openFirst(first, 0, remaining, p.log), SshPacketStatus::Ok);
    }
    // Encrypted length: forge a first block that decrypts to 21 from a known CTR keystream.
    {
        Pair p(kSshCipherAes128Ctr, kSshMacSha1);
        const std::vector<unsigned char> payload(20, 0x55);
        auto wire = p.seal(payload, 0);
        std::vector<unsigned char> clear(16);
        // Known clear bytes: length, padding length (from the sealer's rule), payload.
        const uint32_t padLen = 4 + ((16 - ((20 + 9) % 16)) % 16);
        store32be(clear.data(), 1 + 20 + padLen);
        clear[4] = (unsigned char)padLen;
        std::fill(clear.begin() + 5, clear.end(), 0x55);
        std::vector<unsigned char> forged(16);
        std::vector<unsigned char> want = clear;
        store32be(want.data(), 21);
        for (int i = 0; i < 16; i++)
            forged[i] = wire[i] ^ clear[i] ^ want[i];
        SshPacketOpener o;
        ASSERT_TRUE(o.install(false, kSshCipherAes128Ctr, kSshMacSha1, p.k.dir(), false, p.log));
        uint32_t remaining = 0;
        EXPECT_EQ(o.openFirst(forged.data(), 0, remaining, p.log), SshPacketStatus::NotBlockAligned);
    }
}

TEST(SshPacketCodec, LengthLimitsAndPadding)
{
    _ovLogger log;
    // The length field: the limit, the least a packet needs, and whole 8-byte blocks also
    // without a cipher (the length field counts unless it travels apart).
    {
        struct Case {
            SshCipherCode cipher;
            SshMacCode mac;
            uint32_t len;
            SshPacketStatus expect;
        } cases[] = {
            {kSshCipherAes128Ctr, kSshMacSha256Etm, 36864, SshPacketStatus::Ok},
            {kSshCipherAes128Ctr, kSshMacSha256Etm, 36880, SshPacketStatus::InvalidLength},
            {kSshCipherNone, kSshMacNone, 36860, SshPacketStatus::Ok},
            {kSshCipherNone, kSshMacNone, 36865, SshPacketStatus::InvalidLength},
            {kSshCipherNone, kSshMacNone, 0xFFFFFFFFu, SshPacketStatus::InvalidLength},
            {kSshCipherNone, kSshMacNone, 0, SshPacketStatus::InvalidLength},
            {kSshCipherNone, kSshMacNone, 4, SshPacketStatus::InvalidLength},
            {kSshCipherNone, kSshMacNone, 12, SshPacketStatus::Ok},
            {kSshCipherNone, kSshMacNone, 13, SshPacketStatus::NotBlockAligned},
            {kSshCipherNone, kSshMacNone, 8, SshPacketStatus::NotBlockAligned},
            {kSshCipherNone, kSshMacSha1Etm, 8, SshPacketStatus::Ok},
            {kSshCipherNone, kSshMacSha1Etm, 12, SshPacketStatus::NotBlockAligned},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(sshCipherByCode(c.cipher)->name) + " " + sshMacByCode(c.mac)->name + " " +
                         std::to_string(c.len));
            Keys k(c.cipher, c.mac, 3);
            SshPacketOpener opener;
            ASSERT_TRUE(opener.install(false, c.cipher, c.mac, k.dir(), false, log));
            unsigned char first[4];
            store32be(first, c.len);
            uint32_t remaining = 0;
            EXPECT_EQ(opener.openFirst(first, 0, remaining, log), c.expect);
            if (c.expect == SshPacketStatus::Ok) {
                EXPECT_EQ(remaining, c.len + opener.macLength());
            }
        }
    }
    // Empty payload without a cipher: padding 11, packet_length 12, 16 bytes on the wire.
    {
        Pair p(kSshCipherNone, kSshMacNone);
        uint32_t clear = 0;
        auto wire = p.seal({}, 0, &clear);
        ASSERT_EQ(wire.size(), 16u);
        EXPECT_EQ(load32be(wire.data()), 12u);
        EXPECT_EQ(wire[4], 11);
        EXPECT_EQ(clear, 16u);
    }
    // chacha20-poly1305 and one payload byte: padding 6, packet_length 8, 12 bytes + tag.
    {
        Pair p(kSshCipherChaChaPoly, kSshMacNone);
        uint32_t clear = 0;
        auto wire = p.seal({0x42}, 3, &clear);
        EXPECT_EQ(wire.size(), 12u + 16u);
        EXPECT_EQ(clear, 12u);
        DataBuffer out;
        ASSERT_EQ(p.open(wire, 3, out), SshPacketStatus::Ok);
        ASSERT_EQ(out.getSize(), 1u);
        EXPECT_EQ(out.getData()[0], 0x42);
    }
    // hmac-sha1-96 sends 12 MAC bytes.
    {
        Pair p(kSshCipherNone, kSshMacSha1_96);
        auto wire = p.seal({}, 0);
        EXPECT_EQ(wire.size(), 16u + 12u);
    }
    // padding_length: at least 4, and room left for the message number.
    {
        struct Case {
            uint8_t pad;
            SshPacketStatus expect;
            uint32_t payload;
        } cases[] = {
            {4, SshPacketStatus::Ok, 7},         {10, SshPacketStatus::Ok, 1},
            {3, SshPacketStatus::BadPadding, 0}, {0, SshPacketStatus::BadPadding, 0},
            {11, SshPacketStatus::BadPadding, 0}, {12, SshPacketStatus::BadPadding, 0},
            {255, SshPacketStatus::BadPadding, 0},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE((int)c.pad);
            SshPacketOpener o;
            std::vector<unsigned char> wire = {0, 0, 0, 12, c.pad, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
            uint32_t remaining = 0;
            ASSERT_EQ(o.openFirst(wire.data(), 0, remaining, log), SshPacketStatus::Ok);
            DataBuffer out;
            EXPECT_EQ(o.openRest(wire.data() + 4, remaining, 0, out, log), c.expect);
            EXPECT_EQ(out.getSize(), c.payload);
        }
        // The same under a MAC and under chacha20-poly1305: the check runs on what the MAC
        // covered. Our own sealer frames an empty payload; it is not a message and is refused.
        for (SshCipherCode cipher : {kSshCipherAes128Cbc, kSshCipherChaChaPoly}) {
            Pair p(cipher, cipher == kSshCipherChaChaPoly ? kSshMacNone : kSshMacSha256);
            DataBuffer out;
            EXPECT_EQ(p.open(p.seal({}, 4), 4, out), SshPacketStatus::BadPadding);
            EXPECT_EQ(p.open(p.seal({(unsigned char)kSshMsgIgnore}, 5), 5, out), SshPacketStatus::Ok);
        }
    }
}

TEST(SshPacketCodec, IncompressibleDataIsStoredForSixteenPackets)
{
    _ovLogger log;
    const SshDirectionKeys none{};
    SshPacketSealer sealer;
    ASSERT_TRUE(sealer.install(true, kSshCipherNone, kSshMacNone, none, false, log));
    sealer.setCompression(true);
    SshPacketOpener opener;
    ASSERT_TRUE(opener.install(false, kSshCipherNone, kSshMacNone, none, false, log));
    opener.setCompression(true);
    SshPacketReader reader(opener);
    const std::vector<unsigned char> zeros(1000, 0);
    auto send = [&](const std::vector<unsigned char> &p, uint32_t seq) {
        DataBuffer in, out, payload;
        in.append(p.data(), (uint32_t)p.size());
        uint32_t clear = 0;
        EXPECT_EQ(sealer.seal(in, seq, out, clear, log), SshPacketStatus::Ok);
        uint32_t used = 0;
        EXPECT_EQ(reader.feed(out.getData(), out.getSize(), used, payload, log), SshPacketReader::Result::Packet);
        EXPECT_TRUE(payload.equalsBytes(p.data(), (uint32_t)p.size()));
        return clear;
    };
    EXPECT_LT(send(zeros, 0), 100u);  // compressed
    send(randomBytes(70, 3), 1);  // does not shrink: the next 16 go stored
    for (uint32_t i = 0; i < 16; i++)
        EXPECT_GT(send(zeros, 2 + i), 1000u) << i;
    EXPECT_LT(send(zeros, 18), 100u);
}

// Under strict key exchange each side numbers the packet after a NEWKEYS 0. A reader that
// numbers otherwise than the sender fails the first packet after the NEWKEYS, whether it resets
// where the sender did not or the other way round.
TEST(SshPacketCodec, StrictKexNumbersFromZeroAfterNewKeys)
{
    const Combo combos[] = {{kSshCipherChaChaPoly, kSshMacNone, false},
                            {kSshCipherAes128Ctr, kSshMacSha256Etm, false},
                            {kSshCipherAes256Cbc, kSshMacSha1, false}};
    const std::vector<std::vector<unsigned char>> payloads = {
        {kSshMsgKexDhReply, 1, 2}, {kSshMsgNewKeys}, {kSshMsgIgnore, 3}, {kSshMsgNewKeys}, {kSshMsgServiceAccept}};
    struct Case {
        bool sealStrict, readStrict;
        size_t packetsRead;  // all five, or up to the NEWKEYS
        uint32_t nextSeq;  // the reader's number after all five
    } cases[] = {
        {true, true, 5, 1},
        {false, false, 5, 12},
        {true, false, 2, 0},
        {false, true, 2, 0},
    };
    for (const Combo &combo : combos) {
        const Keys k(combo.cipher, combo.mac, 31);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(sshCipherByCode(combo.cipher)->name) + (c.sealStrict ? " strict" : " counting") +
                         (c.readStrict ? " / strict" : " / counting"));
            _ovLogger log;
            SshPacketSealer sealer;
            ASSERT_TRUE(sealer.install(true, combo.cipher, combo.mac, k.dir(), false, log));
            std::vector<unsigned char> wire;
            uint32_t seq = 7;
            for (const auto &p : payloads) {
                DataBuffer in, out;
                in.append(p.data(), (uint32_t)p.size());
                uint32_t clear = 0;
                ASSERT_EQ(sealer.seal(in, seq, out, clear, log), SshPacketStatus::Ok);
                wire.insert(wire.end(), out.getData(), out.getData() + out.getSize());
                seq = sshNextSequence(seq, in, c.sealStrict);
            }
            SshPacketOpener opener;
            ASSERT_TRUE(opener.install(false, combo.cipher, combo.mac, k.dir(), false, log));
            SshPacketReader reader(opener, 7);
            reader.setStrictKex(c.readStrict);
            std::vector<std::vector<unsigned char>> got;
            size_t at = 0;
            while (at < wire.size()) {
                uint32_t used = 0;
                DataBuffer payload;
                const auto r = reader.feed(wire.data() + at, (uint32_t)(wire.size() - at), used, payload, log);
                at += used;
                if (r != SshPacketReader::Result::Packet)
                    break;
                got.emplace_back(payload.getData(), payload.getData() + payload.getSize());
            }
            ASSERT_EQ(got.size(), c.packetsRead);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), payloads.begin()));
            if (c.packetsRead == payloads.size()) {
                EXPECT_EQ(reader.sequence(), c.nextSeq);
            } else if (combo.cipher == kSshCipherChaChaPoly) {
                // The number is the nonce: the length already decrypts to noise, or the tag fails.
                EXPECT_NE(reader.lastStatus(), SshPacketStatus::Ok);
            } else {
                EXPECT_EQ(reader.lastStatus(), SshPacketStatus::MacInvalid);
            }
        }
    }
}

TEST(SshPacketCodec, InstallRefusesShortKeys)
{
    _ovLogger log;
    DataBuffer shortKey, iv, mac;
    shortKey.appendByteN(1, 63);
    iv.appendByteN(2, 16);
    mac.appendByteN(3, 64);
    SshPacketSealer s;
    EXPECT_FALSE(s.install(true, kSshCipherChaChaPoly, kSshMacNone, {&shortKey, &iv, &mac}, false, log));
    EXPECT_NE(logText(log).find("chacha20 outgoing key size not equal to 64 bytes."), std::string::npos);
    EXPECT_FALSE(s.install(true, kSshCipherAes256Ctr, kSshMacSha1, {&iv, &iv, &mac}, false, log));
    EXPECT_FALSE(s.install(true, kSshCipherAes128Ctr, kSshMacSha512, {&iv, &iv, &iv}, false, log));
}

}  // namespace
