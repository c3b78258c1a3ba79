// Client user authentication (the "ssh-userauth" service): the service request, password and
// public-key requests, and the server's answers. No I/O: the transport sends the payloads and
// hands back what arrives. A password lives only in a wiped buffer and is never logged.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "net/ssh/SshMsg.h"

class DataBuffer;
class LogBase;
class _ovPublicKey;
namespace orvane {
class StringBuffer;
}


enum class SshAuthStatus {
    Success,
    Failure,  // the server refused; methodsLeft() names what it would take
    Banner,  // a banner arrived; keep reading
    Error,  // malformed or unexpected message
};

class SshUserAuth {
public:
    SshUserAuth() = default;
    ~SshUserAuth();
    SshUserAuth(const SshUserAuth &) = delete;
    SshUserAuth &operator=(const SshUserAuth &) = delete;

    // SERVICE_REQUEST "ssh-userauth".
    static bool serviceRequest(DataBuffer &out);
    // True for a SERVICE_ACCEPT of "ssh-userauth".
    static bool isServiceAccept(std::span<const unsigned char> payload);

    // A password request for user; the payload holds the password and is marked secure.
    bool passwordRequest(const std::string &user, std::span<const char> password, DataBuffer &out, LogBase &log);
    // A signed public-key request: key is a private key (RSA, DSA, ECDSA or Ed25519); for RSA
    // rsaVariant picks "ssh-rsa" (1), "rsa-sha2-256" (2) or "rsa-sha2-512" (3) as the negotiation
    // found. The signature covers the session identifier and the request (RFC 4252 section 7).
    bool publicKeyRequest(const std::string &user, _ovPublicKey &key, int rsaVariant,
                          std::span<const unsigned char> sessionId, DataBuffer &out, LogBase &log);

    // An EXT_INFO message (RFC 8308): the value of its "server-sig-algs" extension, when it
    // has one, into serverSigAlgs (found says whether it had). False when malformed.
    static bool parseExtInfo(std::span<const unsigned char> payload, std::string &serverSigAlgs, bool &found);

    // One message from the server while authenticating.
    SshAuthStatus onMessage(std::span<const unsigned char> payload, LogBase &log);
    const std::string &methodsLeft() const { return m_methods; }
    bool partialSuccess() const { return m_partial; }
    const std::string &banner() const { return m_banner; }

private:
    std::string m_methods;
    std::string m_banner;
    bool m_partial = false;
};

// The SSH public-key blob of a key container (its public half); false for an empty or
// unsupported key.
bool sshPublicKeyBlob(_ovPublicKey &key, DataBuffer &out, LogBase &log);
