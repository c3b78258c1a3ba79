// The numbers of the symmetric cipher framework (algorithms, modes, padding schemes), the
// settings of every cipher call and the per-direction context that keeps a stream's state
// (chaining value, CTR counter, GCM state, XTS tweak) between segment calls.
#pragma once
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/OrvaneObject.h"

namespace cipher {

// Algorithm ids of the factory; the pairs 7/777 and 12/444 behave the same here.
enum Alg : int32_t {
    kAlgAes = 2,
    kAlgOldBlowfish = 3,  // always runs in ECB
    kAlgTwofish = 4,
    kAlgNone = 5,  // data copied through
    kAlgBlowfish = 6,
    kAlgDes = 7,
    kAlgRc2 = 8,
    kAlgArc4 = 9,
    kAlgChaCha20 = 12,
    kAlgChaCha20Alt = 444,
    kAlgTripleDes = 777,
};

enum Mode : int32_t {
    kModeCbc = 0,
    kModeEcb = 1,
    kModeCfb = 2,
    kModeCtr = 3,
    kModeNone = 4,
    kModeOfb = 5,
    kModeGcm = 6,
    kModeAead = 7,
    kModeXts = 8,
};

enum Padding : int32_t {
    kPadPkcs7 = 0,
    kPadRandomWithCount = 1,
    kPadRandom = 2,
    kPadZeros = 3,
    kPadSpaces = 4,
};

}  // namespace cipher

class _ovSymSettings {
public:
    _ovSymSettings();
    virtual ~_ovSymSettings();
    _ovSymSettings(const _ovSymSettings &) = delete;
    _ovSymSettings &operator=(const _ovSymSettings &) = delete;

    // Stores the key length normalised for the algorithm and returns it.
    int32_t setKeyLength(int32_t bits, int32_t algId);
    // Null leaves the IV empty and the IV length unchanged; otherwise the IV buffer holds the
    // first 16 bytes (zero-filled to 16) and the IV length is n. The whole IV is kept as
    // well, so GCM can use IVs longer than 16 bytes.
    void setIv(const unsigned char *p, uint32_t n);
    void setIvFromDataBuffer(const DataBuffer &iv);
    // Null when n < 2; otherwise the IV extended with zeros to at least n bytes.
    unsigned char *getIvBytes(uint32_t n);
    // The IV bytes GCM absorbs: all ivLength bytes when a longer IV was given, else the buffer.
    const unsigned char *fullIvBytes() const;
    // Secret key = MD5(password) || MD5(base64(password)).
    void setKeyFromPassword(const char *password);

    // The secret key: replaced whole (the old bytes wiped); false when memory runs out, the key
    // then being empty.
    bool setSecretKey(const void *p, uint32_t n);
    bool setSecretKey(const DataBuffer &key) { return setSecretKey(key.getData(), key.getSize()); }
    const DataBuffer &secretKey() const { return m_secretKey; }
    const unsigned char *secretKeyBytes() const { return m_secretKey.getData(); }
    uint32_t secretKeySize() const { return m_secretKey.getSize(); }

    // GCM/AEAD tag: encryption writes it, decryption compares against it. Replaced whole.
    bool setAuthTag(const void *p, uint32_t n);
    void clearAuthTag() { m_authTag.secureClear(); }
    const DataBuffer &authTag() const { return m_authTag; }

    int32_t m_cipherMode = cipher::kModeCbc;
    int32_t m_paddingScheme = cipher::kPadPkcs7;
    int32_t m_keyLength = 256;
    uint32_t m_ivLength = 0;
    DataBuffer m_iv;  // secure; 16 bytes once set
    DataBuffer m_aad;
    uint32_t m_initialCounter = 0;  // ChaCha20
    unsigned char m_xtsTweakKey[32] = {};
    bool m_xtsUseDataUnit = true;
    uint64_t m_xtsDataUnit = 0;
    unsigned char m_xtsTweak[16] = {};
    int32_t m_rc2EffectiveBits = 128;
    bool m_arc4Drop = false;

private:
    DataBuffer m_secretKey;  // secure
    DataBuffer m_authTag;  // secure
    DataBuffer m_longIv;  // secure; the whole IV when it is longer than 16 bytes
};

// 32-byte keys from a password (two MD5 digests).
void passwordToKey256(const unsigned char *password, uint32_t n, DataBuffer &key);
void passwordStringToKey256(const char *password, DataBuffer &key);

// CTR mode state: the first block-size bytes of counter are the big-endian counter.
struct CtrModeContext {
    unsigned char counter[32] = {};
    unsigned char keystream[32] = {};
    uint32_t position = 0;  // next keystream byte; 0 = a new block is needed

    // Copies the IV (at most 32 bytes) over the start of the counter; resets the keystream.
    void loadCounter(const unsigned char *iv, uint32_t n);
};

// GHASH tables of the portable path: entry [i][b] = H times the value whose byte i is b.
// Stream-cipher state: ARC4's permutation in S with its indices x and y; ChaCha20 keeps its
// sixteen state words in S[0..15].
struct _ovArc4Context {
    uint32_t S[256] = {};
    uint32_t x = 0;
    uint32_t y = 0;
};

struct _ovGcmContextTables {
    uint64_t t[16][256][2];
};

struct _ovGcmContext {
    unsigned char H[16] = {};
    unsigned char X[16] = {};
    unsigned char Y[16] = {};
    unsigned char Y0[16] = {};
    unsigned char buffer[16] = {};
    uint32_t ivMode = 0;
    uint32_t state = 0;  // 0 IV, 1 AAD, 2 text
    uint32_t bufLen = 0;
    uint64_t aadBits = 0;  // the IV bits while the IV is collected
    uint64_t textBits = 0;
    _ovGcmContextTables *tables = nullptr;  // owned
    bool tablesBuilt = false;  // they hold key material and need wiping
    // Carry-less multiply path: chosen at set-up; H^1..H^8 in the byte-reflected form.
    bool clmul = false;
    alignas(16) unsigned char hPow[8][16] = {};
};

class _ovCryptContext : public NonRefCountedObj {
public:
    _ovCryptContext();
    ~_ovCryptContext() override;
    _ovCryptContext(const _ovCryptContext &) = delete;
    _ovCryptContext &operator=(const _ovCryptContext &) = delete;

    // Block size 16: the IV extended to 16 bytes; 8: its first 8 bytes; else nothing.
    void loadIvFromSettings(uint32_t blockSize, _ovSymSettings &settings);

    unsigned char m_chain[16] = {};  // CBC/CFB previous ciphertext, OFB register
    _ovArc4Context m_stream;
    CtrModeContext m_ctr;
    _ovGcmContext m_gcm;
    unsigned char m_xtsTweak[16] = {};
};
