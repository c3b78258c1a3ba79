// Keeps credentials out of a session log. Sent bytes pass through a streaming masker that
// replaces the value of every Authorization and Proxy-Authorization header line (Basic, Digest,
// NTLM and Negotiate responses alike) with " ****", also when a line arrives in pieces; the
// SOCKS5 username/password request has its own masker.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/DataBuffer.h"

class SessionLogMasker {
public:
    static constexpr const char *kMask = " ****";

    // Appends the bytes to out with credential values masked; state carries across calls.
    bool maskInto(const unsigned char *data, uint32_t n, DataBuffer &out);
    // Forgets a partly seen line (a new connection starts at a line start).
    void reset();

private:
    enum class State : uint8_t { Name, PassLine, MaskValue, MaskValueSawLf };
    // Longest header name looked for ("proxy-authorization").
    static constexpr uint32_t kMaxName = 19;

    bool nameIsCredential() const;

    State m_state = State::Name;
    uint32_t m_nameLen = 0;
    unsigned char m_name[kMaxName] = {};
};

// A SOCKS5 username/password request (version 1, user length, user, password length, password)
// with every password byte replaced by '*'. Bytes that are not such a request are copied as
// they are.
bool maskSocks5UserPass(const unsigned char *data, uint32_t n, DataBuffer &out);

// Replaces every occurrence of the given secrets (a password, a token) with kMask in a byte
// stream, also where one arrives split over several pieces: the bytes that may begin a secret
// are held back until the next piece decides, or until flush. Secrets are kept in wiped buffers.
class SessionSecretMasker {
public:
    static constexpr const char *kMask = "****";

    // Replaces the list; empty secrets are left out.
    void setSecrets(const std::vector<const char *> &secrets);
    bool empty() const { return m_secrets.empty(); }
    // Appends the masked bytes that are decided to out.
    bool maskInto(const unsigned char *data, uint32_t n, DataBuffer &out);
    // Appends the held-back bytes (no secret can complete any more).
    bool flush(DataBuffer &out);

private:
    // Emits the decided bytes of m_pending; with final, all of them.
    bool drain(DataBuffer &out, bool final);

    std::vector<std::unique_ptr<DataBuffer>> m_secrets;
    bool m_first[256] = {};
    DataBuffer m_pending;
};
