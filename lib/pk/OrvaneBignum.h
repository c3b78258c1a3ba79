// OrvaneBignum: a small non-negative big integer held as 32-bit words, least significant first.
// A container for handing an mp_int's magnitude to byte-oriented writers; mp_int does the
// arithmetic. Its words are wiped when released.
#pragma once
#include <cstdint>

class mp_int;

class OrvaneBignum {
public:
    OrvaneBignum() = default;
    OrvaneBignum(const OrvaneBignum &) = delete;
    OrvaneBignum &operator=(const OrvaneBignum &) = delete;
    virtual ~OrvaneBignum();

    // Takes m's magnitude through its big-endian bytes. False, with the value empty, when there
    // are no bytes to take (m is zero or has no digits) or memory runs out.
    bool setFromMpInt(const mp_int &m);
    // Byte i counted from the least significant; 0 beyond the stored words.
    uint8_t getByte(uint32_t i) const;
    uint32_t wordCount() const { return m_count; }
    void clear();

private:
    uint32_t *m_words = nullptr;
    uint32_t m_count = 0;
};
