// OrvaneBignum storage and its conversion from mp_int.
#include "pk/OrvaneBignum.h"

#include <vector>

#include "foundation/PlainString.h"
#include "foundation/SecureWipe.h"
#include "pk/mp_int.h"

OrvaneBignum::~OrvaneBignum() { clear(); }

void OrvaneBignum::clear()
{
    if (m_words) {
        secureWipe(m_words, (size_t)m_count * sizeof(uint32_t));
        deleteBytes(m_words);
    }
    m_words = nullptr;
    m_count = 0;
}

bool OrvaneBignum::setFromMpInt(const mp_int &m)
{
    clear();
    const uint32_t n = m.unsignedByteCount();
    if (n == 0 || !m.digits)
        return false;
    std::vector<unsigned char> bytes(n);
    bool ok = m.toUnsignedByteArray(bytes.data()) == mpOk;
    const uint32_t count = (n + 3) / 4;
    uint32_t *words = ok ? allocUint32Array(count) : nullptr;
    if (words) {
        for (uint32_t w = 0; w < count; ++w)
            words[w] = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t fromLow = n - 1 - i;  // byte index counted from the least significant
            words[fromLow / 4] |= (uint32_t)bytes[i] << (8 * (fromLow % 4));
        }
        m_words = words;
        m_count = count;
    }
    secureWipe(bytes.data(), n);
    return words != nullptr;
}

uint8_t OrvaneBignum::getByte(uint32_t i) const
{
    if (!m_words || i / 4 >= m_count)
        return 0;
    return (uint8_t)(m_words[i / 4] >> (8 * (i % 4)));
}
