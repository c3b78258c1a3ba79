// Block-cipher padding of DataBuffer: the five schemes, their removal, and the TLS padding
// check. Removal of PKCS#7 padding looks at a whole block whatever the pad count, so its time
// does not depend on the (secret) padding bytes.
#include "foundation/DataBuffer.h"

#include "crypto/random/RandomSource.h"
#include "foundation/LogBase.h"

namespace {
enum PadScheme : int { kPkcs7 = 0, kRandomWithCount = 1, kRandomToBoundary = 2, kZeros = 3, kSpaces = 4 };

uint32_t padBlock(uint32_t blockSize) { return blockSize == 8 ? 8 : 16; }
}  // namespace

uint32_t DataBuffer::padForEncryption(int scheme, uint32_t blockSize)
{
    if (!checkValidity() || scheme < kPkcs7 || scheme > kSpaces)
        return 0;
    const uint32_t b = padBlock(blockSize);
    const uint32_t rem = m_size % b;
    const bool full = scheme == kPkcs7 || scheme == kRandomWithCount;
    const uint32_t p = full ? b - rem : (rem ? b - rem : 0);
    if (p == 0)
        return 0;
    DataBuffer pad;
    switch (scheme) {
    case kPkcs7: pad.appendByteN((unsigned char)p, p); break;
    case kZeros: pad.appendByteN(0, p); break;
    case kSpaces: pad.appendByteN(' ', p); break;
    default: {
        const uint32_t randomCount = scheme == kRandomWithCount ? p - 1 : p;
        // Without random bytes nothing is appended: never a predictable stand-in.
        pad.m_secure = 1;
        if (!appendRandomBytes(randomCount, pad))
            return p;
        if (scheme == kRandomWithCount)
            pad.appendByte((unsigned char)p);
        break;
    }
    }
    if (pad.getSize() == p)
        appendBuffer(pad);
    return p;
}

bool DataBuffer::unpad(int scheme, uint32_t blockSize)
{
    if (!checkValidity())
        return false;
    if (m_size == 0 || !m_data || scheme < kPkcs7 || scheme > kRandomWithCount)
        return true;
    const uint32_t b = padBlock(blockSize);
    const uint32_t d = m_data[m_size - 1];
    if (d == 0 || d > b)
        return true;
    if (scheme == kPkcs7 && d > 1) {
        if (m_size < d)
            return true;
        // Every byte of the last block (or of the whole content when shorter) is read; those
        // within the pad must equal d.
        const uint32_t span = m_size < b ? m_size : b;
        unsigned diff = 0;
        for (uint32_t i = 1; i <= span; i++) {
            const unsigned inPad = 0u - (unsigned)(i <= d);  // all ones inside the pad
            diff |= (m_data[m_size - i] ^ d) & inPad;
        }
        if (diff != 0)
            return true;
    }
    m_size -= d < m_size ? d : m_size;
    return true;
}

bool DataBuffer::checkPadding(LogBase &log) const
{
    if (m_size == 0) {
        log.logError("size is 0");
        return false;
    }
    if (!m_data) {
        log.logError("data is null");
        return false;
    }
    const uint32_t n = m_data[m_size - 1];
    if (n == 0)
        return true;
    if (m_size < n + 1) {
        log.logError("data buffer not large enough for indicated padding.");
        return false;
    }
    for (uint32_t i = 2; i <= n + 1; i++) {
        if (m_data[m_size - i] != n) {
            log.logError("incorrect padding byte value.");
            return false;
        }
    }
    return true;
}
