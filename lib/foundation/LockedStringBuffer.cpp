// LockedStringBuffer: every call runs under the pair's own lock.
#include "foundation/LockedStringBuffer.h"

bool LockedStringBuffer::append(const char *s)
{
    CritSecExitor hold(&m_lock);
    return m_sb.append(s);
}

void LockedStringBuffer::clear()
{
    CritSecExitor hold(&m_lock);
    m_sb.clear();
}

bool LockedStringBuffer::endsWith(const char *s)
{
    CritSecExitor hold(&m_lock);
    return m_sb.endsWith(s);
}

uint32_t LockedStringBuffer::length()
{
    CritSecExitor hold(&m_lock);
    return m_sb.length();
}

void LockedStringBuffer::shorten(uint32_t n)
{
    CritSecExitor hold(&m_lock);
    m_sb.shorten(n);
}

bool LockedStringBuffer::copyTo(orvane::StringBuffer &target)
{
    CritSecExitor hold(&m_lock);
    return target.appendSb(m_sb);
}
