// RSA padding codecs: MGF1, PKCS#1 v1.5 block types 1 and 2, OAEP and PSS, and the
// DigestInfo of a PKCS#1 v1.5 signature. Block-type-2 and OAEP decoding run in constant time
// and fail with one message whatever was wrong, so decryption is no padding oracle.
#pragma once
#include <cstdint>

#include "pk/SignatureKeys.h"

class DataBuffer;
class LogBase;

// Block types of PKCS#1 v1.5.
enum Pkcs15BlockType : int {
    kPkcs15Signature = 1,
    kPkcs15Encryption = 2,
};

// Hash of seed || counter, cut to maskLen bytes; hash id 0 means SHA-256.
bool mgf1(int hashId, const unsigned char *seed, uint32_t seedLen, uint32_t maskLen, DataBuffer &out, LogBase &log);

bool oaep_encode(const unsigned char *msg, uint32_t msgLen, const unsigned char *label, uint32_t labelLen, int modBits,
                 int labelHashId, int mgfHashId, DataBuffer &out, LogBase &log);
// Appends the message on success. Content failures (first byte, label hash, separator) are
// told apart nowhere: one message, and the same work whatever failed.
bool oaep_decode(const unsigned char *em, uint32_t emLen, const unsigned char *label, uint32_t labelLen, int modBits,
                 int labelHashId, int mgfHashId, DataBuffer &out, LogBase &log);

bool Pkcs1_5_encode(const unsigned char *msg, uint32_t msgLen, int blockType, int modBits, DataBuffer &out,
                    LogBase &log);
// Appends the content after the separator. Block type 1 (public signatures) tolerates a lost
// leading zero byte; block type 2 (decryption) widens the block to the modulus length and checks
// 00 02, at least 8 non-zero padding bytes and the separator in constant time.
// `unused` is always set false.
bool Pkcs1_5_decode(const unsigned char *block, uint32_t len, int blockType, int modBits, DataBuffer &out,
                    bool &decoded, bool &unused, LogBase &log);

// saltLen < 0: the hash length (capped by the room in the encoded message).
bool pss_encode(const unsigned char *hash, uint32_t hashLen, int hashId, int saltLen, int modBits, DataBuffer &out,
                LogBase &log);
// What pss_verify_one found in an encoded block.
enum class PssStatus : int {
    Match = 0,  // well formed, H' equals H
    HashDiffers = 1,  // well formed, H' differs (another MGF hash may still match)
    Malformed = 2,  // not a PSS block for these parameters (also a salt of the wrong length)
    BadParameters = 3,  // null or empty inputs, or a hash id without a digest of its own
};

// EMSA-PSS verification with one MGF hash. saltLen >= 0 requires a salt of exactly that length,
// -1 takes any; either way the salt must have at least minSaltLen bytes (the least a restricted
// key allows).
PssStatus pss_verify_one(const unsigned char *hash, uint32_t hashLen, int hashId, const unsigned char *em,
                         uint32_t emLen, int mgfHashId, int modBits, LogBase &log, int saltLen = -1,
                         int minSaltLen = 0);
// pss_verify_one with the given MGF hash, then the message hash, SHA-256 and SHA-1 while the
// block is well formed but the hash differs. Valid on the first match; Invalid for a malformed
// block or no match; Error for bad parameters.
VerifyResult pss_verify(const unsigned char *hash, uint32_t hashLen, int hashId, const unsigned char *em,
                        uint32_t emLen, int mgfHashId, int modBits, LogBase &log, int saltLen = -1);
// The default salt length of the signing routes: min(hLen, k - hLen - 2), where a negative room
// gives hLen.
uint32_t pssSaltLength(int hashId, int modBits);

// DER DigestInfo: SEQUENCE { SEQUENCE { OID of the hash id, NULL }, OCTET STRING hash }.
// False, with the error "No OID available for selected hash algorithm", for ids without an OID.
bool rsaDigestInfo(int hashId, const unsigned char *hash, uint32_t hashLen, DataBuffer &out, LogBase &log);

