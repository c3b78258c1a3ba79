// Growable array of 32-bit integers.
#include "foundation/ExtIntArray.h"
#include <cstring>
#include <new>

ExtIntArray::~ExtIntArray()
{
    delete[] m_ints;
    m_ints = nullptr;
    m_size = m_capacity = 0;
}

ExtIntArray *ExtIntArray::createNew() { return new (std::nothrow) ExtIntArray(); }

bool ExtIntArray::initialize(int initialCapacity, int growBy)
{
    m_growBy = growBy;
    if (m_ints)
        return true;
    int n = initialCapacity < 1 ? 2 : initialCapacity;
    m_ints = new (std::nothrow) int32_t[(size_t)n];
    if (m_ints == nullptr)
        return false;
    m_capacity = n;
    return true;
}

bool ExtIntArray::append(int32_t value)
{
    if (m_ints == nullptr || m_size >= m_capacity) {
        if (m_growBy < 4)
            m_growBy = 4;
        int64_t want = (int64_t)m_capacity + m_growBy;
        int32_t *ints = want <= 0x7FFFFFFF ? new (std::nothrow) int32_t[(size_t)want] : nullptr;
        if (ints == nullptr && m_growBy > 1000) {
            m_growBy = 20;
            want = (int64_t)m_capacity + 20;
            ints = want <= 0x7FFFFFFF ? new (std::nothrow) int32_t[(size_t)want] : nullptr;
        }
        if (ints == nullptr)
            return false;
        if (m_ints && m_size)
            std::memcpy(ints, m_ints, sizeof(int32_t) * (size_t)m_size);
        delete[] m_ints;
        m_ints = ints;
        m_capacity = (int)want;
        if (m_growBy < 500000)
            m_growBy = m_capacity < 500000 ? m_capacity : 500000;
    }
    m_ints[m_size++] = value;
    return true;
}

int32_t ExtIntArray::elementAt(int index) const
{
    if (m_ints == nullptr || index < 0 || index >= m_size)
        return 0;
    return m_ints[index];
}

int ExtIntArray::firstIndexOf(int32_t value) const
{
    for (int i = 0; i < m_size; ++i)
        if (m_ints[i] == value)
            return i;
    return -1;
}

void ExtIntArray::removeAt(int index)
{
    if (m_ints == nullptr || index < 0 || index >= m_size)
        return;
    std::memmove(m_ints + index, m_ints + index + 1, sizeof(int32_t) * (size_t)(m_size - 1 - index));
    --m_size;
}

int32_t ExtIntArray::pop()
{
    if (m_ints == nullptr || m_size == 0)
        return 0;
    return m_ints[--m_size];
}
