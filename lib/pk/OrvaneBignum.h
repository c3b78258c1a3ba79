// OrvaneBignum: a non-negative big integer held as 32-bit words, least significant first. A
// container for the key-exchange and signature code: it loads and writes big-endian bytes, the
// two-byte-bit-count (MPI) form and the SSH mpint body, compares, shifts and sets bits; mp_int does
// the arithmetic. Its words are wiped when released. At most kMaxWords words.
#pragma once
#include <cstdint>

class ByteCursor;
class DataBuffer;
class mp_int;

class OrvaneBignum {
public:
    // 64,000 words, 2,048,000 bits.
    enum : uint32_t { kMaxWords = 64000 };

    OrvaneBignum() = default;
    OrvaneBignum(const OrvaneBignum &) = delete;
    OrvaneBignum &operator=(const OrvaneBignum &) = delete;
    virtual ~OrvaneBignum();

    // Wipes and frees the words; the value is empty (reads as 0).
    void clear();
    bool isEmpty() const { return m_count == 0; }
    uint32_t wordCount() const { return m_count; }

    // n zero words; false (empty) for n = 0, n above kMaxWords or no memory.
    bool resizeZeroed(uint32_t n);
    // Big-endian bytes, leading zero words dropped while more than one word remains. False
    // (empty) for no bytes, more than kMaxWords words or no memory.
    bool loadBytes(const unsigned char *bytes, uint32_t len);
    // The magnitude of m; a zero m has no bytes, so it fails and leaves the value empty.
    bool fromMpInt(const mp_int &m);
    // v through an mp_int: v = 0 fails.
    bool setUint32(uint32_t v);
    // Appends the minimal big-endian bytes (one 00 for the empty or a zero value).
    bool toBytes(DataBuffer &out) const;
    // m = the magnitude (0 for the empty value).
    bool toMpInt(mp_int &m) const;

    // Highest set bit plus one; 1 for the empty and the all-zero value.
    uint32_t bitLength() const;
    // -1, 0 or 1 by magnitude.
    int compare(const OrvaneBignum &other) const;
    // An empty other leaves the value empty (true).
    bool copyFrom(const OrvaneBignum &other);
    // 2^bitLength(other) - 1; an all-zero other is copied as it is.
    bool setOnesMask(const OrvaneBignum &other);
    // 2^k in k / 32 + 1 words.
    bool setPowerOfTwo(uint32_t k);
    // Sets or clears bit k inside the current words; false beyond them.
    bool setBitValue(uint32_t k, bool on);
    // out = value >> s in ceil((bitLength - s) / 32) words; false when that is no word.
    bool shiftRightInto(OrvaneBignum &out, uint32_t s) const;
    // Byte i counted from the least significant; 0 beyond the words.
    uint8_t byteAt(uint32_t i) const;

    // (bits + 7) / 8 + 2.
    static uint32_t mpiEncodedSize(uint32_t bits);
    // The bit length as two bytes (high first), then the bytes of toBytes. False for values of
    // more than 65,535 bits, which the two-byte count cannot say.
    bool toMpi(DataBuffer &out) const;
    // The MPI form: a two-byte bit count, then that many bits of big-endian bytes.
    bool loadMpi(const unsigned char *data, uint32_t len);
    // The body of an SSH mpint (RFC 4251) without its length field: minimal big-endian bytes with
    // a 00 in front when the top bit is set; a zero value appends nothing.
    bool toSshMpint(DataBuffer &out) const;

private:
    bool allocate(uint32_t n);

    uint32_t *m_words = nullptr;
    uint32_t m_count = 0;
};

// loadBytes of the next 20 bytes at the cursor (an ssh-dss r or s); false, not moving, when fewer
// than 20 remain.
bool readBignum20(ByteCursor &cursor, OrvaneBignum &value);
