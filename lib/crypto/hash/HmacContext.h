// Incremental HMAC (RFC 2104) over the Digest ids 1, 2, 3, 5 and 7: keyed once, then any
// number of messages, each absorbed in pieces. The keyed pad states are kept, so a new
// message under the same key costs no pad hashing (HKDF and the TLS PRFs run many).
#pragma once
#include <cstddef>

#include "crypto/hash/Digest.h"

class HmacContext {
public:
    HmacContext() = default;
    ~HmacContext() = default;  // the digests wipe their state
    HmacContext(const HmacContext &) = default;
    HmacContext &operator=(const HmacContext &) = default;

    // Keys the context and starts a message; a key longer than the block is hashed first
    // and an empty or null key is allowed. False for an id without HMAC here.
    bool init(int id, const void *key, size_t keyLen);
    bool valid() const { return m_inner.valid(); }
    int id() const { return m_inner.id(); }
    // MAC length in bytes (the digest length).
    unsigned length() const { return m_inner.length(); }

    void update(const void *data, size_t n) { m_inner.update(data, n); }
    // Writes length() bytes and starts a new message under the same key.
    void finish(unsigned char *out);
    // Drops what was absorbed and starts a new message under the same key.
    void restart() { m_inner = m_innerKeyed; }

    static bool supports(int id);

private:
    Digest m_inner, m_innerKeyed, m_outerKeyed;
};

// One-call HMAC into out (length of the digest); false for an unsupported id.
bool hmacOneShot(int id, const void *key, size_t keyLen, const void *data, size_t n, unsigned char *out);
