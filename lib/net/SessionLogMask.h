// Keeps credentials out of a session log. Sent bytes pass through a streaming masker that
// replaces the value of every Authorization and Proxy-Authorization header line (Basic, Digest,
// NTLM and Negotiate responses alike) with " ****", also when a line arrives in pieces; the
// SOCKS5 username/password request has its own masker.
#pragma once
#include <cstdint>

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
