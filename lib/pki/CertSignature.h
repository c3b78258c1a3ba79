// Certificate signatures and root trust: which algorithm a certificate is signed with, whether an
// issuer's key verifies that signature, and whether a self-issued certificate is a trusted root.
#pragma once
#include <span>
#include <string_view>

#include "pk/SignatureKeys.h"

class LogBase;
class OrvaneX509;

// The key family a signature algorithm belongs to; it must match the issuer's key.
enum class CertSigFamily { RsaPkcs1, RsaPss, Ecdsa, Dsa, Ed25519 };

struct CertSignatureAlgorithm {
    std::string_view oid;  // content octets
    CertSigFamily family;
    int hashId;  // hash registry id; 0 for Ed25519 and RSASSA-PSS (the parameters name it)
    bool weakHash;  // MD2 and MD5: collisions are practical, so such signatures are refused
};

// The signature algorithm with these OID content octets, or null.
const CertSignatureAlgorithm *findCertSignatureAlgorithm(std::span<const unsigned char> oid);

// Verifies a signature over signed bytes (a certificate's TBS, an OCSP response's
// ResponseData) with the signer certificate's key: sigAlgId is the whole AlgorithmIdentifier.
// The algorithm must belong to the signer's key type; MD2 and MD5 are refused.
[[nodiscard]] VerifyResult verifySignedData(std::span<const unsigned char> tbs, std::span<const unsigned char> sigAlgId,
                                            std::span<const unsigned char> sig, const OrvaneX509 &signer, LogBase &log);

// Verifies the certificate's signature with the issuer's key (the certificate's own for a
// self-issued one given without issuer). Both signatureAlgorithm fields of the certificate must
// be the same, the algorithm must belong to the issuer's key type, and its hash is the one the
// algorithm names. A self-issued certificate with a good signature must also be a trusted root:
// an explicitly trusted root of the trusted-root cache with the same name and key, or, while
// trusting the system roots is on, a certificate with the same name and key in the current
// user's or the local machine's ROOT store (which also lists the system's trusted roots). Valid
// only when all of that holds; the log tells errors and wrong signatures apart.
[[nodiscard]] VerifyResult verifyX509CertSignature(OrvaneX509 &cert, OrvaneX509 *issuer, LogBase &log);

// The process-wide switch for trusting the system roots (on from start).
void setTrustSystemRootStores(bool on);
bool trustSystemRootStores();
// The process-wide switch that refuses a received chain of one self-issued certificate (off
// from start).
void setRejectSelfSignedCerts(bool on);
bool rejectSelfSignedCerts();
