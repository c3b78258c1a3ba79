// The one view that TLS, X.509 and SSH have of public-key signatures: a PublicKey verifies and
// answers with one VerifyResult, a PrivateKey signs (a software key now, a token later). RSA,
// DSA, EC and Ed25519 each implement both over their own key class; callers never branch on
// the algorithm to check a signature.
#pragma once
#include <cstdint>
#include <memory>
#include <span>

class DataBuffer;
class LogBase;

// The verdict of a signature check. Callers accept only Valid.
//   Valid:   the signature verifies for this key, parameters and input.
//   Invalid: it does not, whatever was wrong with it (length, padding, encoding, range, value).
//   Error:   no verdict could be reached: parameters the key cannot use (an unknown hash, a digest
//            of the wrong length, a padding for another algorithm), or no memory.
enum class [[nodiscard]] VerifyResult : int {
    Valid = 0,
    Invalid = 1,
    Error = 2,
};

// Algorithms, with the key type codes of the key container.
enum class PkAlgorithm : int {
    Rsa = 1,
    Dsa = 2,
    Ec = 3,
    Ed25519 = 5,
};

// RSA signature schemes (the values of the RSA operations' padding selectors).
enum class SigPadding : int {
    Pkcs1v15 = 1,
    Pss = 3,
};

// Layout of a DSA or ECDSA signature.
enum class SigFormat : int {
    Der = 0,  // SEQUENCE { INTEGER r, INTEGER s }
    RawRS = 1,  // r || s, each as wide as the group order (IEEE P1363; 20 bytes each for ssh-dss)
};

// What a signature covers and how it is laid out. Fields that do not apply to an algorithm are
// ignored by it.
struct SigParams {
    // Hash registry id of the digest that is signed. With RSA PKCS#1 v1.5, kHashNone and the
    // MD5+SHA-1 pair of TLS 1.0/1.1 sign the digest bytes as they are (no DigestInfo). Ed25519
    // signs the message itself and ignores it.
    int hashId = 0;
    SigPadding padding = SigPadding::Pkcs1v15;  // RSA
    int mgfHashId = 0;  // RSA-PSS: the MGF1 hash; 0 means the same as hashId
    int saltLen = -1;  // RSA-PSS: -1 lets verification take any salt length and signing use hLen
    SigFormat format = SigFormat::Der;  // DSA, ECDSA
};

class PublicKey {
public:
    virtual ~PublicKey() = default;
    virtual PkAlgorithm algorithm() const = 0;
    // RSA modulus, DSA p, EC curve size in bits; 256 for Ed25519.
    virtual int bits() const = 0;
    // Checks sig over a digest that the caller computed with params.hashId. Error for a digest
    // whose length is not that hash's, and for keys that sign whole messages (Ed25519). Safe to
    // call from several threads at once.
    virtual VerifyResult verifyDigest(const SigParams &params, std::span<const unsigned char> digest,
                                      std::span<const unsigned char> sig, LogBase &log) const = 0;
    // Checks sig over msg. This default hashes msg with params.hashId and calls verifyDigest;
    // Ed25519 overrides it.
    virtual VerifyResult verifyMessage(const SigParams &params, std::span<const unsigned char> msg,
                                       std::span<const unsigned char> sig, LogBase &log) const;
};

class PrivateKey {
public:
    virtual ~PrivateKey() = default;
    virtual PkAlgorithm algorithm() const = 0;
    virtual int bits() const = 0;
    // Signs a digest computed with params.hashId; sig is cleared first and left empty on failure,
    // which is logged. Randomness (salts, nonces, blinding) comes from the secure random source.
    virtual bool signDigest(const SigParams &params, std::span<const unsigned char> digest, DataBuffer &sig,
                            LogBase &log) const = 0;
    // Signs msg; this default hashes msg with params.hashId and calls signDigest.
    virtual bool signMessage(const SigParams &params, std::span<const unsigned char> msg, DataBuffer &sig,
                             LogBase &log) const;
    // The public half, as a verifier of its own; null when memory runs out.
    virtual std::unique_ptr<PublicKey> publicKey() const = 0;
};

// For the implementations: false, logged, for an empty digest or one whose length is not that of
// params.hashId (kHashNone takes a digest of any length).
bool sigDigestFits(const SigParams &params, std::span<const unsigned char> digest, LogBase &log);

// Outcome of a check, for log lines: "valid", "invalid" or "error".
const char *verifyResultName(VerifyResult r);
