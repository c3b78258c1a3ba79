// Handshake message framing over record boundaries.
#include "tls/TlsHandshakeFramer.h"

#include <cstring>

#include "foundation/ByteCursor.h"

namespace {
constexpr uint32_t kHeaderLength = 4;  // type and 24-bit length
}

TlsHandshakeFramer::TlsHandshakeFramer() { m_buf.m_secure = 1; }

TlsHandshakeFramer::~TlsHandshakeFramer() { m_buf.secureClear(); }

bool TlsHandshakeFramer::feed(const unsigned char *p, uint32_t n)
{
    // Drop what was handed out before growing, so the buffer holds at most one message plus
    // the record just fed.
    if (m_pos) {
        const uint32_t keep = m_buf.getSize() - m_pos;
        unsigned char *d = m_buf.getData();
        if (keep)
            std::memmove(d, d + m_pos, keep);
        std::memset(d + keep, 0, m_pos);
        m_buf.setSize(keep);
        m_pos = 0;
    }
    return n == 0 || m_buf.append(p, n);
}

TlsHsStatus TlsHandshakeFramer::next(TlsHsFrame &out)
{
    ByteCursor c(m_buf.getData() + m_pos, m_buf.getSize() - m_pos);
    ByteCursor whole = c;
    uint8_t type = 0;
    uint32_t len = 0;
    if (!c.u8(type) || !c.u24be(len))
        return TlsHsStatus::NeedMore;
    if (len > kMaxMessageLength)
        return TlsHsStatus::MessageTooLong;
    std::span<const unsigned char> body;
    if (!c.bytes(len, body))
        return TlsHsStatus::NeedMore;
    std::span<const unsigned char> message;
    if (!whole.bytes(kHeaderLength + len, message))
        return TlsHsStatus::NeedMore;
    out.type = type;
    out.message = message;
    out.body = body;
    m_pos += kHeaderLength + len;
    return TlsHsStatus::Ok;
}

void TlsHandshakeFramer::reset()
{
    m_buf.secureClear();
    m_pos = 0;
}
