// Push framer of handshake messages: fed the plaintext of each handshake record as it
// arrives, it hands out whole messages (type, 24-bit length, body) and keeps a message cut by
// a record boundary until the rest comes. It never reads past what it was given.
#pragma once
#include <cstdint>
#include <span>

#include "foundation/DataBuffer.h"
#include "tls/TlsHandshakeStatus.h"

struct TlsHsFrame {
    uint8_t type = 0;
    std::span<const unsigned char> message;  // header and body, as hashed into the transcript
    std::span<const unsigned char> body;
};

class TlsHandshakeFramer {
public:
    // Longest message accepted: a peer cannot make us buffer more than this for one message.
    static constexpr uint32_t kMaxMessageLength = 256 * 1024;

    TlsHandshakeFramer();
    ~TlsHandshakeFramer();
    TlsHandshakeFramer(const TlsHandshakeFramer &) = delete;
    TlsHandshakeFramer &operator=(const TlsHandshakeFramer &) = delete;

    // Adds bytes after what is held; frames handed out before become invalid. False when
    // memory runs out.
    bool feed(const unsigned char *p, uint32_t n);
    // Ok with the next whole message (valid until the next feed or reset), NeedMore when
    // the held bytes end inside a message, MessageTooLong for a length over the limit.
    TlsHsStatus next(TlsHsFrame &out);
    // Bytes held that belong to no whole message yet.
    uint32_t pendingBytes() const { return m_buf.getSize() - m_pos; }
    // Drops (and wipes) everything held.
    void reset();

private:
    DataBuffer m_buf;
    uint32_t m_pos = 0;  // start of the first byte not yet handed out
};
