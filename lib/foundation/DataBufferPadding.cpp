// Block-cipher padding and unpadding of a DataBuffer: PKCS#7, random bytes with the count
// last, random bytes, zeros and spaces. Random pad bytes come from the process-wide source;
// when it gives none, nothing is appended (never a predictable stand-in).
#include "foundation/DataBuffer.h"

#include "crypto/random/RandomSource.h"

uint32_t DataBuffer::padForEncryption(int32_t scheme, uint32_t blockSize)
{
    if (!checkValidity() || scheme < 0 || scheme > 4)
        return 0;
    const uint32_t block = blockSize == 8 ? 8 : 16;
    uint32_t count = block - m_size % block;   // 1..block
    if (scheme >= 2 && count == block)
        count = 0;                             // schemes 2-4: nothing when aligned
    if (count == 0)
        return 0;
    switch (scheme) {
    case 0:
        appendByteN((unsigned char)count, count);
        break;
    case 1:
    case 2: {
        DataBuffer pad;
        pad.m_secure = 1;
        if (!appendRandomBytes(count, pad) || pad.getSize() != count)
            break;   // the count is returned and nothing appended
        if (scheme == 1)
            pad.getData()[count - 1] = (unsigned char)count;
        appendBuffer(pad);
        break;
    }
    case 3:
        appendByteN(0, count);
        break;
    case 4:
        appendByteN(' ', count);
        break;
    }
    return count;
}

bool DataBuffer::unpad(int32_t scheme, uint32_t blockSize)
{
    if (!checkValidity())
        return false;
    if (m_size == 0 || !m_data || scheme < 0 || scheme >= 2)
        return true;
    const uint32_t d = m_data[m_size - 1];
    if (d == 0 || d > blockSize)
        return true;
    if (scheme == 0 && d > 1) {
        if (m_size < d)
            return true;
        for (uint32_t i = 1; i <= d; i++)
            if (m_data[m_size - i] != d)
                return true;
    }
    shorten(d);
    return true;
}
