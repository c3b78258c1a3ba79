// The server's host key during a key exchange: its signature over the exchange hash H, checked
// under the negotiated host-key algorithm (the blob's key type and curve, the signature's name
// and its digest all have to match it), and the key's fingerprints.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "net/ssh/SshAlgorithms.h"

class LogBase;
namespace orvane {
class StringBuffer;
}

// True when sigBlob is a valid signature over h by the key in hostKeyBlob, both of the
// negotiated algorithm. fingerprintText receives "<key type> <bits> <md5 hex pairs joined by
// ':'>" as soon as the key is decoded (Ed25519: only after a valid signature). sessionLog, when
// given, receives the "TRAN* " line of a verified signature.
bool sshVerifyHostKey(SshHostKeyCode alg, std::span<const unsigned char> hostKeyBlob,
                      std::span<const unsigned char> sigBlob, std::span<const unsigned char> h,
                      orvane::StringBuffer &fingerprintText, orvane::StringBuffer *sessionLog, LogBase &log);

// The key type a host-key algorithm signs with ("ssh-rsa" for the three RSA algorithms).
const char *sshHostKeyKeyType(SshHostKeyCode alg);

enum class SshFingerprintHash { Md5, Sha256 };
// A key blob's fingerprint as the key tools print it: "MD5:" and 16 lower-case hex pairs joined
// by ':', or "SHA256:" and the unpadded base64 of the digest.
std::string sshFingerprint(std::span<const unsigned char> keyBlob, SshFingerprintHash hash);
