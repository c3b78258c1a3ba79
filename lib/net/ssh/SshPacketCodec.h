// One direction of the SSH binary packet protocol without I/O: the sealer frames, pads,
// compresses, encrypts and authenticates a payload; the opener takes a packet in the two reads
// the transport makes (the first block, then everything else) and verifies and unpacks it.
// SshPacketReader drives an opener from bytes fed in arbitrary pieces.
#pragma once
#include <cstdint>
#include <memory>

#include "crypto/cipher/_ovSymSettings.h"
#include "crypto/hash/HmacContext.h"
#include "foundation/DataBuffer.h"
#include "net/ssh/SshAlgorithms.h"
#include "net/ssh/SshChaChaPoly.h"

class LogBase;
class ZlibCodec;
class _ovCrypt;

enum SshPacketSizes : uint32_t {
    kSshMinFirstBlock = 4,
    kSshMaxFirstBlock = 32,
    kSshPlainPadBlock = 8,
    kSshMinPadding = 4,
    kSshMinPacketLength = 5,  // padding_length, a message number and no padding: the least to read
    kSshMaxPacketLength = 36864,  // largest packet_length accepted on receipt
    kSshPolyTagBytes = kSshChaChaPolyTagBytes,
    kSshChaChaKeyBytes = 64,
    kSshMaxMacBytes = 64,
};

// How the packet layer runs a cipher code: the cipher framework's algorithm and mode, and the
// name of the "Outgoing encryption is now ..." line.
struct SshCipherImpl {
    SshCipherCode code;
    int32_t framework;  // 0 for "none" and chacha20-poly1305
    int32_t mode;  // -1 for stream and AEAD
    const char *displayName;
};
const SshCipherImpl *sshCipherImpl(SshCipherCode code);

enum class SshPacketStatus {
    Ok,
    InvalidLength,  // packet_length above the limit or too small for a packet
    NotBlockAligned,  // packet not a whole number of blocks (8 bytes or the cipher block)
    ChaChaAssertion,
    PolyMacInvalid,
    TooSmall,  // encrypted packet shorter than its MAC
    MacInvalid,
    SizeChanged,  // a cipher returned another length than it was given
    NoCipher,
    Empty,
    BadPadding,  // padding_length below 4, or no room left for the payload
    BeginDecompress,
    ContinueDecompress,
    InflatedTooLarge,
    CompressFailed,
    NoMemory,
};

// The log text of a status ("" for Ok).
const char *sshPacketStatusText(SshPacketStatus s);

// The sequence number of the packet after one with this payload: one more (modulo 2^32), or 0
// after NEWKEYS under strict key exchange. Each direction applies it to its own packets.
uint32_t sshNextSequence(uint32_t seq, const DataBuffer &payload, bool strictKex);

// Key material of one direction; borrowed for the duration of install().
struct SshDirectionKeys {
    const DataBuffer *key = nullptr;
    const DataBuffer *iv = nullptr;
    const DataBuffer *macKey = nullptr;
};

// Cipher and MAC state shared by both directions' code.
class SshPacketCrypto {
public:
    SshPacketCrypto();
    ~SshPacketCrypto();
    SshPacketCrypto(const SshPacketCrypto &) = delete;
    SshPacketCrypto &operator=(const SshPacketCrypto &) = delete;

    // Puts cipher and MAC in force; false (logged) when a cipher cannot be made or started or
    // the key material is short. shortHmacKey: the hmac-sha1 key is cut by 4 bytes (a peer quirk).
    bool install(bool encrypt, SshCipherCode cipher, SshMacCode mac, const SshDirectionKeys &keys, bool shortHmacKey,
                 LogBase &log);
    void reset();

    SshCipherCode cipher() const { return m_cipher; }
    SshMacCode mac() const { return m_mac; }
    bool etm() const { return m_etm && m_cipher != kSshCipherChaChaPoly; }
    uint32_t macLength() const { return m_macLength; }
    // Padding alignment of outgoing packets.
    uint32_t padBlock() const;
    // Bytes of the first read of incoming packets (at least 4).
    uint32_t firstBlockSize() const;
    uint32_t cipherBlockSize() const;

protected:
    // Writes macLength() bytes to out.
    bool hmac(uint32_t seq, const unsigned char *a, uint32_t na, const unsigned char *b, uint32_t nb,
              unsigned char *out);
    bool fullHmac(uint32_t seq, const unsigned char *a, uint32_t na, const unsigned char *b, uint32_t nb,
                  unsigned char *out);
    // In-place segment through the block or stream cipher; false when the size changed.
    SshPacketStatus crypt(bool encrypt, unsigned char *p, uint32_t n, LogBase &log);

    SshCipherCode m_cipher = kSshCipherNone;
    SshMacCode m_mac = kSshMacNone;
    bool m_etm = false;
    uint32_t m_macLength = 0;
    HmacContext m_hmac;
    int32_t m_macHash = 0;
    DataBuffer m_macKey;
    DataBuffer m_macInput;
    _ovCrypt *m_crypt = nullptr;
    _ovSymSettings m_settings;
    std::unique_ptr<_ovCryptContext> m_context;
    SshChaChaPoly m_chacha;
    DataBuffer m_segment;
};

class SshPacketSealer : public SshPacketCrypto {
public:
    SshPacketSealer();
    ~SshPacketSealer();

    // Compression on or off; turning it on starts a new zlib stream with the next packet.
    void setCompression(bool active);
    bool compressionActive() const { return m_compress; }
    // The whole wire form of one packet into wire (replaced). clearSize: 4 + packet_length.
    SshPacketStatus seal(const DataBuffer &payload, uint32_t seq, DataBuffer &wire, uint32_t &clearSize,
                         LogBase &log);

    enum : uint32_t { kCompressLevel = 3, kStoreBelow = 64, kStoreRun = 16 };

private:
    SshPacketStatus compress(const DataBuffer &payload, LogBase &log);

    bool m_compress = false;
    bool m_startPending = false;
    uint32_t m_storeCountdown = 0;
    std::unique_ptr<ZlibCodec> m_zlib;
    DataBuffer m_compressed;
    DataBuffer m_input;
};

class SshPacketOpener : public SshPacketCrypto {
public:
    SshPacketOpener();
    ~SshPacketOpener();

    void setCompression(bool active);
    bool compressionActive() const { return m_compress; }
    // block: firstBlockSize() bytes as received. On Ok, remaining says how many bytes to read next.
    SshPacketStatus openFirst(const unsigned char *block, uint32_t seq, uint32_t &remaining, LogBase &log);
    // The rest of the packet (exactly remaining bytes). On Ok payload holds the (inflated) payload;
    // the caller then advances the sequence number.
    SshPacketStatus openRest(const unsigned char *rest, uint32_t n, uint32_t seq, DataBuffer &payload, LogBase &log);
    // packet_length of the packet being read.
    uint32_t packetLength() const { return m_packetLength; }

    // Inflated payloads above this size are refused.
    enum : uint32_t { kMaxInflatedPayload = 262144 };

private:
    SshPacketStatus finish(DataBuffer &payload, LogBase &log);
    SshPacketStatus decompress(const unsigned char *p, uint32_t n, DataBuffer &out, LogBase &log);

    bool m_compress = false;
    bool m_startPending = false;
    std::unique_ptr<ZlibCodec> m_zlib;
    uint32_t m_packetLength = 0;
    uint32_t m_firstSize = 0;
    unsigned char m_encLength[4] = {};
    DataBuffer m_clear;  // packet_length, padding_length, payload, padding (in clear)
    DataBuffer m_compressedIn;
};

// Feeds an opener from bytes in any split; tracks the incoming sequence number.
class SshPacketReader {
public:
    explicit SshPacketReader(SshPacketOpener &opener, uint32_t seq = 0) : m_opener(opener), m_seq(seq) {}
    enum class Result { NeedMore, Packet, Error };
    // Takes bytes from data (consumed says how many); stops after one whole packet.
    Result feed(const unsigned char *data, uint32_t n, uint32_t &consumed, DataBuffer &payload, LogBase &log);
    SshPacketStatus lastStatus() const { return m_status; }
    uint32_t sequence() const { return m_seq; }
    // Under strict key exchange the numbering restarts at 0 after each NEWKEYS read.
    void setStrictKex(bool on) { m_strictKex = on; }

private:
    SshPacketOpener &m_opener;
    uint32_t m_seq;
    bool m_strictKex = false;
    DataBuffer m_pending;
    uint32_t m_want = 0;  // bytes of the rest still to come; 0 while reading the first block
    bool m_inRest = false;
    SshPacketStatus m_status = SshPacketStatus::Ok;
};
