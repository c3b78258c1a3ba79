// libFuzzer target for the SSH packet reader with fixed keys. The first byte picks the cipher,
// MAC and compression; the second the mode (its bit 2: strict key-exchange numbering, which
// restarts at 0 after each NEWKEYS, on both sides):
//  - raw: the rest is a byte stream from the peer;
//  - sealed: the rest is a list of (length, bytes) payloads of at least one byte that a sealer
//    with the same keys seals, then one byte at a fuzzer-chosen place may be flipped.
// The stream is read whole and in fuzzer-chosen pieces: both give the same payloads and
// status. Sealed streams without a flip must open to their payloads.
// Built by the ORVANE_FUZZ option as fuzz_SshPacket.
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "net/ssh/SshAlgorithms.h"
#include "net/ssh/SshPacketCodec.h"

namespace {

struct Setting {
    SshCipherCode cipher;
    SshMacCode mac;
    bool zlib;
};
constexpr Setting kSettings[] = {
    {kSshCipherNone, kSshMacNone, false},
    {kSshCipherNone, kSshMacNone, true},
    {kSshCipherNone, kSshMacSha1_96, false},
    {kSshCipherAes128Ctr, kSshMacSha256Etm, false},
    {kSshCipherAes256Cbc, kSshMacSha1, false},
    {kSshCipherAes128Cbc, kSshMacSha512Etm, true},
    {kSshCipherChaChaPoly, kSshMacNone, false},
    {kSshCipherChaChaPoly, kSshMacNone, true},
    {kSshCipher3DesCbc, kSshMacMd5, false},
    {kSshCipherArcfour256, kSshMacRipemd160, false},
    {kSshCipherBlowfishCbc, kSshMacSha1Etm, false},
    {kSshCipherTwofish128Cbc, kSshMacSha256, false},
};

struct FixedKeys {
    DataBuffer key, iv, mac;
    FixedKeys()
    {
        key.appendByteN(0x4b, 64);
        iv.appendByteN(0x49, 16);
        mac.appendByteN(0x4d, 64);
    }
    SshDirectionKeys dir() const { return {&key, &iv, &mac}; }
};

void install(SshPacketCrypto &c, bool encrypt, const Setting &s, const FixedKeys &k)
{
    LogNull log;
    if (!c.install(encrypt, s.cipher, s.mac, k.dir(), false, log))
        fuzzFail("fixed keys refused");
}

// Reads the stream through a fresh opener in the given piece sizes; the payloads and the
// final status.
std::string readStream(const Setting &s, const FixedKeys &k, bool strict, const std::vector<unsigned char> &wire,
                       const std::vector<uint32_t> &pieces, SshPacketStatus &status)
{
    SshPacketOpener opener;
    install(opener, false, s, k);
    opener.setCompression(s.zlib);
    SshPacketReader reader(opener);
    reader.setStrictKex(strict);
    LogNull log;
    std::string out;
    size_t at = 0, pi = 0;
    status = SshPacketStatus::Ok;
    while (at < wire.size()) {
        uint32_t piece = pieces.empty() ? (uint32_t)(wire.size() - at) : pieces[pi++ % pieces.size()];
        if (piece > wire.size() - at)
            piece = (uint32_t)(wire.size() - at);
        uint32_t off = 0;
        while (off < piece) {
            uint32_t used = 0;
            DataBuffer payload;
            const auto r = reader.feed(wire.data() + at + off, piece - off, used, payload, log);
            off += used;
            if (r == SshPacketReader::Result::Error) {
                status = reader.lastStatus();
                return out;
            }
            if (r == SshPacketReader::Result::Packet) {
                out.append(std::to_string(payload.getSize())).append(":");
                out.append(reinterpret_cast<const char *>(payload.getData()), payload.getSize());
            } else if (used == 0) {
                break;
            }
        }
        at += piece;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const FixedKeys keys;
    FuzzReader in{data, size};
    const Setting &s = kSettings[in.byte() % (sizeof kSettings / sizeof kSettings[0])];
    const uint8_t mode = in.byte();
    const bool strict = (mode & 4) != 0;
    std::vector<unsigned char> wire;
    std::string expected;
    bool sealed = false;
    if (mode & 1) {
        sealed = true;
        SshPacketSealer sealer;
        install(sealer, true, s, keys);
        sealer.setCompression(s.zlib);
        LogNull log;
        uint32_t seq = 0;
        for (int i = 0; i < 8 && in.n; i++) {
            // At least the message number: an empty payload is not a message and is refused.
            const size_t len = 1 + (((size_t)in.byte() << 4) | (in.byte() & 0x0f));
            const auto p = in.take(len > in.n ? in.n : len);
            if (p.empty())
                break;  // the length took the last bytes
            DataBuffer payload, out;
            payload.append(p.data(), (uint32_t)p.size());
            uint32_t clear = 0;
            if (sealer.seal(payload, seq, out, clear, log) != SshPacketStatus::Ok)
                fuzzFail("seal failed");
            seq = sshNextSequence(seq, payload, strict);
            wire.insert(wire.end(), out.getData(), out.getData() + out.getSize());
            expected.append(std::to_string(p.size())).append(":");
            expected.append(reinterpret_cast<const char *>(p.data()), p.size());
        }
        if ((mode & 2) && !wire.empty()) {
            const size_t at = ((size_t)in.byte() << 8 | in.byte()) % wire.size();
            wire[at] ^= (uint8_t)(1u << (in.byte() & 7));
            sealed = false;
        }
    } else {
        wire.assign(in.p, in.p + in.n);
        in.n = 0;
    }
    std::vector<uint32_t> pieces;
    for (size_t i = 0; i < 6 && i < size; i++)
        pieces.push_back(1 + data[size - 1 - i] % 97);

    SshPacketStatus whole, split;
    const std::string a = readStream(s, keys, strict, wire, {}, whole);
    const std::string b = readStream(s, keys, strict, wire, pieces, split);
    if (a != b || whole != split)
        fuzzFail("whole and split reads differ");
    if (sealed && (a != expected || whole != SshPacketStatus::Ok))
        fuzzFail("sealed packets did not open to their payloads");
    return 0;
}
