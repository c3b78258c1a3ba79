// An output sink over a preallocated block, as the library's memory sink without growth: it
// copies each piece in, or lends the block's free part to be written in place.
#pragma once
#include "services/Output.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

class BlockSink : public _ovOutput {
public:
    explicit BlockSink(std::vector<unsigned char> &dst) : m_dst(dst) {}
    bool outputBytes(const unsigned char *data, uint32_t n, _ovIoParams &, LogBase &) override
    {
        if (m_used + n > m_dst.size())
            return false;
        std::memcpy(m_dst.data() + m_used, data, n);
        m_used += n;
        return true;
    }
    std::vector<unsigned char> &m_dst;
    size_t m_used = 0;

protected:
    unsigned char *lendableSpace(uint32_t, uint32_t &room, LogBase &) override
    {
        room = uint32_t(std::min<size_t>(m_dst.size() - m_used, UINT32_MAX));
        return m_dst.data() + m_used;
    }
    bool acceptLent(uint32_t n, LogBase &) override
    {
        m_used += n;
        return true;
    }
};
