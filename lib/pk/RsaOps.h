// The RSA engine: the modular exponentiation over an rsa_key (public, or private by the CRT
// with blinding and a constant-time exponentiation), encryption and decryption with PKCS#1
// v1.5 or OAEP, signing of a hash (PKCS#1 v1.5 DigestInfo or PSS) and the raw TLS signature.
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;
class rsa_key;

// Key choice.
enum RsaWhich : int {
    kRsaPublic = 0,
    kRsaPrivate = 1,
};
// Padding selectors: encryption uses 1 and 2, signing and hash verification 1 and 3.
enum RsaPadding : int {
    kRsaPadPkcs15 = 1,
    kRsaPadOaep = 2,
    kRsaPadPss = 3,
};

// Appends input^(e or d) mod n as minimal big-endian bytes (zero-extended to the input length
// when asked and the input is k bytes long). An input above n fails without a message.
bool rsaExptmod(const unsigned char *in, uint32_t inLen, int which, const rsa_key &key, bool zeroExtend, DataBuffer &out,
                LogBase &log);
// rsaExptmod, and on failure again with the input's bytes reversed; `reversed` tells which.
bool rsaExptmodTryReversed(const unsigned char *in, uint32_t inLen, const rsa_key &key, int which, bool zeroExtend,
                           DataBuffer &out, LogBase &log, bool &reversed);

bool rsaEncryptWithPadding(const unsigned char *msg, uint32_t msgLen, const unsigned char *label, uint32_t labelLen,
                           int oaepHashId, int mgfHashId, int padding, const rsa_key &key, int which, bool bigEndian,
                           DataBuffer &out, LogBase &log);
// Failures of the padding check give one message ("OAEP decoding failed." or "PKCS v1.5
// decoding failed") after the same work whatever was wrong.
bool rsaDecryptAndUnpad(const unsigned char *ct, uint32_t ctLen, const unsigned char *label, uint32_t labelLen,
                        int oaepHashId, int mgfHashId, int padding, bool raw, const rsa_key &key, int which, bool bigEndian,
                        bool &unusedFlag, DataBuffer &out, LogBase &log);

bool padAndSignHash(const unsigned char *hash, uint32_t hashLen, int padding, int hashId, int pssSaltLen, const rsa_key &key,
                    int which, bool zeroExtend, DataBuffer &out, LogBase &log);
// PKCS#1 v1.5 block type 1 over the data as given (no DigestInfo), with the private key.
bool signSslSig(const unsigned char *data, uint32_t dataLen, const rsa_key &key, DataBuffer &out, LogBase &log);

// Test switch: on runs every exponentiation on the mp_int operations (the portable path)
// instead of the 64-bit Montgomery engine.
void rsaForcePortableArithmetic(bool on);

// Test switch: off skips blinding in the private operation (results are the same; only for
// checking that blinding changes nothing).
void rsaSetBlindingForTests(bool enabled);
