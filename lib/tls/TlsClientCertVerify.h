// The client's proof of its certificate key for TLS 1.2 and older: the bytes a key signs over
// the CertificateVerify hash, and the message body around the signature.
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;

// Key types of the key container.
enum TlsClientKeyType : int {
    kTlsKeyRsa = 1,
    kTlsKeyDsa = 2,
    kTlsKeyEcdsa = 3,
    kTlsKeyEd25519 = 5,
};

// TLS SignatureAlgorithm code of a key type (rsa 1, dsa 2, ecdsa 3, ed25519 9); 0 for others.
int tlsSignatureCodeOfKeyType(int keyType);

// What the key signs: in TLS 1.2 an RSA key signs the DER DigestInfo of the hash, elsewhere (and
// ECDSA always) the hash itself. False with "Not a supported private key type." for other keys.
bool buildCertVerifyDataToSign(int keyType, uint32_t minor, const unsigned char *hash, uint32_t hashLen, int hashId,
                               DataBuffer &out, LogBase &log);

// TLS 1.2: rewrites sig as hash code, signature code, 16-bit length, signature; older versions
// keep it unchanged. ECDSA never pairs with SHA-1 or MD5 here.
bool sigToCertVerifyMsg(int keyType, int hashId, uint32_t minor, DataBuffer &sig, LogBase &log);

// The whole CertificateVerify handshake message (type, 24-bit length, body). TLS 1.2 bodies come
// from sigToCertVerifyMsg; older ones get a 16-bit length before the signature here.
bool buildCertVerifyMessage(uint32_t minor, const DataBuffer &body, DataBuffer &out);
