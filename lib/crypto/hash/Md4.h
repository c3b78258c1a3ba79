// MD4 digest object (RFC 1320).
#pragma once
#include <cstddef>
#include <cstdint>

class _ovMd4 {
public:
    _ovMd4();
    virtual ~_ovMd4();

    void reset();
    void update(const unsigned char *data, size_t n);
    // Writes the 16-byte digest; does not reset the object.
    void final(unsigned char *out16);

private:
    uint32_t m_state[4];
    uint32_t m_count[2];  // bits hashed, low word first
    unsigned char m_block[64];
};
