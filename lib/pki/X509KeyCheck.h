// Strict reading of a certificate's SubjectPublicKeyInfo at load: the forms RFC 5280, RFC 4055,
// RFC 5480 and RFC 8410 allow for the algorithms the library knows. Keys of other algorithms are
// not judged (the certificate still loads; its key is unusable).
#pragma once
#include <span>

class LogBase;

enum class SpkiStatus {
    Ok,
    NotDer,  // not SEQUENCE { AlgorithmIdentifier, BIT STRING }
    KeyNotOctets,  // the key BIT STRING has unused bits
    RsaParams,  // rsaEncryption parameters other than NULL or absent
    PssParams,  // RSASSA-PSS parameters that do not decode as RSASSA-PSS-params
    RsaKeyNotDer,  // the key is not one DER RSAPublicKey SEQUENCE { INTEGER, INTEGER }
    RsaNumberNotPositive,  // modulus or exponent zero or negative
    RsaNumberNotMinimal,  // modulus or exponent with a redundant leading octet
    EcParams,  // EC parameters other than a named curve (or explicit parameters)
    EcPointForm,  // not a compressed or uncompressed point of the curve's size
    EcPointOffCurve,  // an uncompressed point that is not a point of its curve
    EdParams,  // Ed25519 or X25519 with parameters
    EdKeyLength,  // an Ed25519 or X25519 key that is not 32 bytes
};

// spki: the SubjectPublicKeyInfo's whole DER encoding.
SpkiStatus checkSubjectPublicKey(std::span<const unsigned char> spki, LogBase &log);
const char *spkiStatusText(SpkiStatus s);
