// A string buffer paired with its own lock, for text that several threads append to and
// read; each operation holds the lock for the whole call.
#pragma once
#include <cstdint>

#include "foundation/OrvaneCritSec.h"
#include "foundation/StringBuffer.h"

class LockedStringBuffer {
public:
    bool append(const char *s);
    void clear();
    bool endsWith(const char *s);
    uint32_t length();
    void shorten(uint32_t n);
    bool copyTo(orvane::StringBuffer &target);

    OrvaneCritSec m_lock;
    orvane::StringBuffer m_sb;
};
