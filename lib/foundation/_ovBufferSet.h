// A fixed scatter list of up to 256 borrowed byte ranges, so a digest can run over several
// pieces without joining them. Users fill the arrays directly; the ranges are never freed.
#pragma once
#include <cstdint>

class _ovBufferSet {
public:
    static constexpr uint32_t kMaxSlots = 256;

    _ovBufferSet() : m_count(0) {}
    virtual ~_ovBufferSet() { m_count = 0; }

    // Entry i (i < m_count) is the range m_data[i], m_lengths[i]; a null pointer is skipped.
    const unsigned char *m_data[kMaxSlots];
    uint32_t m_lengths[kMaxSlots];
    uint32_t m_count;
};
