// An incremental digest chosen by hash id, for protocols: a value type that can be copied at
// any point, so a running hash (a handshake transcript) can be read without being closed.
// Ids: 1 SHA-1, 2 SHA-384, 3 SHA-512, 5 MD5, 7 SHA-256 and 16 (MD5 followed by SHA-1, the
// 36-byte pair of the older TLS versions).
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypto/hash/Md5.h"
#include "crypto/hash/Sha2.h"

class Digest {
public:
    Digest() = default;
    // Same as init(id); valid() tells whether the id is one of the above.
    explicit Digest(int id) { init(id); }
    ~Digest() = default;  // the cores wipe their state
    Digest(const Digest &) = default;
    Digest &operator=(const Digest &) = default;

    // Starts a new message; false (and no algorithm) for an id without an incremental core.
    bool init(int id);
    bool valid() const { return m_id != 0; }
    int id() const { return m_id; }
    // Digest length in bytes; 0 without an algorithm.
    unsigned length() const;

    void update(const void *data, size_t n);
    // Writes length() bytes and starts a new message of the same algorithm.
    void finish(unsigned char *out);
    // The digest of what was absorbed so far; the running state goes on unchanged.
    void peek(unsigned char *out) const;

    // Whether an id has an incremental core here.
    static bool supports(int id);
    // Largest length() of any supported id.
    static constexpr unsigned kMaxLength = 64;

private:
    int m_id = 0;
    _ovMd5 m_md5;
    _ovSha2 m_sha{256};  // also SHA-1 (size 160)
};
