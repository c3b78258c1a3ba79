// The SSH packet AEAD built from ChaCha20 and Poly1305: a header instance encrypts the 4-byte
// packet length, a main instance the rest (from block 1) and gives the Poly1305 one-time key
// (its block 0). The nonce of a packet is its 64-bit big-endian sequence number.
#pragma once
#include <cstddef>
#include <cstdint>

// One ChaCha20 stream with a 64-bit block counter (words 12-13) and a 64-bit nonce (14-15).
struct SshChaChaState {
    uint32_t words[16] = {};
    unsigned char keystream[64] = {};
    uint32_t position = 64;  // 64: the buffered block is used up
};

enum SshChaChaSizes : uint32_t { kSshChaChaHalfKey = 32, kSshChaChaBlock = 64, kSshPolyKey = 32, kSshPolyTag = 16 };

void chachaKeySetup(SshChaChaState &s, const unsigned char key[32]);
// Counter and nonce set; the buffered keystream dropped.
void chachaSetCounterNonce(SshChaChaState &s, uint64_t counter, uint32_t seq);
void chachaXor(SshChaChaState &s, unsigned char *bytes, size_t n);

class SshChaChaPoly {
public:
    SshChaChaPoly() = default;
    ~SshChaChaPoly();
    SshChaChaPoly(const SshChaChaPoly &) = delete;
    SshChaChaPoly &operator=(const SshChaChaPoly &) = delete;

    // key: 64 bytes, main key first, header key second.
    void setKey(const unsigned char key[64]);
    void wipe();
    // Header instance to counter 0, main instance to counter 1, both with nonce seq; then the
    // count length bytes are XORed with the header keystream.
    void startPacket(unsigned char *lengthBytes, size_t count, uint32_t seq);
    // The rest of the packet through the main instance.
    void xorBody(unsigned char *bytes, size_t n) { chachaXor(m_main, bytes, n); }
    // Writes the tag over packet[0..length) at packet + length.
    void seal(unsigned char *packet, size_t length, uint32_t seq);
    // True when the tag after data[0..length) matches the tag over encLength (4 bytes) and
    // data; compared in constant time.
    [[nodiscard]] bool verify(const unsigned char encLength[4], const unsigned char *data, size_t length,
                              uint32_t seq);

private:
    void tag(const unsigned char *a, size_t na, const unsigned char *b, size_t nb, uint32_t seq,
             unsigned char out[16]);

    SshChaChaState m_header;
    SshChaChaState m_main;
};
