// MD4 digest object (RFC 1320).
#pragma once
#include <cstddef>
#include <cstdint>

class DataBuffer;
class XString;
class LogBase;
class ProgressMonitor;
class _ovDataSource;

class _ovMd4 {
public:
    _ovMd4();
    virtual ~_ovMd4();

    void reset();
    void update(const unsigned char *data, size_t n);
    // Writes the 16-byte digest; does not reset the object.
    void final(unsigned char *out16);
    // Resets, hashes the string's UTF-16LE bytes (no terminator) and appends the 16 digest
    // bytes to out. The UTF-16 copy is a password in NTLM use and is wiped.
    void digestUtf16String(XString &s, DataBuffer &out);

private:
    uint32_t m_state[4];
    uint32_t m_count[2];  // bits hashed, low word first
    unsigned char m_block[64];
};

// Resets the object and reads the source to its end; the digest of what was absorbed is
// written also after a failed read or an abort. False when out16 is null.
bool md4OfDataSource(_ovMd4 &md4, _ovDataSource &source, ProgressMonitor *pm, LogBase &log, unsigned char *out16,
                     DataBuffer *copyTo);
