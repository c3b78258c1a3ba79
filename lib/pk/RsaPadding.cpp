// RSA padding codecs. The decryption decoders (OAEP, block type 2) read every byte of the block
// and combine the checks with masks; only the public lengths and the final verdict branch.
#include "pk/RsaPadding.h"

#include <cstring>

#include "crypto/hash/HashRegistry.h"
#include "crypto/random/RandomSource.h"
#include "doc/asn1/Asn1.h"
#include "doc/asn1/Oid.h"
#include "foundation/ConstantTime.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "foundation/StringBuffer.h"

namespace {

// 0xFF when x == 0, else 0; no branch.
inline unsigned char ctIsZero(unsigned char x) { return (unsigned char)(((uint32_t)x - 1) >> 8); }
inline unsigned char ctEq(unsigned char a, unsigned char b) { return ctIsZero((unsigned char)(a ^ b)); }
inline uint32_t ctSelect32(uint32_t mask, uint32_t a, uint32_t b) { return (a & mask) | (b & ~mask); }

// True when the registry computes this id's own digest (no SHA-1 stand-in).
bool digestUsable(int id) { return hashDigestStatus(id) == HashStatus::Ok && id != kHashNone; }

uint32_t modulusBytes(int modBits) { return modBits <= 0 ? 0 : (uint32_t)(modBits + 7) / 8; }

// A secure scratch buffer for blocks that hold plaintext or masks.
struct SecureBuffer : DataBuffer {
    SecureBuffer() { m_secure = 1; }
};

}  // namespace

bool mgf1(int hashId, const unsigned char *seed, uint32_t seedLen, uint32_t maskLen, DataBuffer &out, LogBase &log)
{
    out.clear();
    if (seed == nullptr || seedLen == 0 || maskLen == 0) {
        log.logError("NULL input param in Mask Generation Function");
        return false;
    }
    if (hashId == kHashNone)
        hashId = kHashSha256;
    if (!digestUsable(hashId)) {
        log.logError("Hash algorithm has no digest for MGF1");
        return false;
    }
    const uint32_t hLen = hashAlgorithmLength(hashId);
    SecureBuffer input;
    if (!input.append(seed, seedLen) || !input.appendUint32BE(0))
        return false;
    unsigned char digest[kMaxHashLength];
    for (uint32_t counter = 0; out.getSize() < maskLen; counter++) {
        unsigned char *c = input.getData() + seedLen;
        c[0] = (unsigned char)(counter >> 24);
        c[1] = (unsigned char)(counter >> 16);
        c[2] = (unsigned char)(counter >> 8);
        c[3] = (unsigned char)counter;
        hashBytes(input.getData(), input.getSize(), hashId, digest);
        const uint32_t take = maskLen - out.getSize() < hLen ? maskLen - out.getSize() : hLen;
        if (!out.append(digest, take)) {
            secureWipe(digest, sizeof digest);
            return false;
        }
    }
    secureWipe(digest, sizeof digest);
    return true;
}

bool oaep_encode(const unsigned char *msg, uint32_t msgLen, const unsigned char *label, uint32_t labelLen, int modBits,
                 int labelHashId, int mgfHashId, DataBuffer &out, LogBase &log)
{
    out.clear();
    const uint32_t k = modulusBytes(modBits);
    const uint32_t hLen = hashAlgorithmLength(labelHashId);
    if (!digestUsable(labelHashId)) {
        log.logError("Hash algorithm has no digest for OAEP");
        return false;
    }
    if (2 * hLen >= k - 2 || k < 2) {
        log.logError("Encoded message size too small given hash size in OAEP");
        log.logDataUint32("EncodedLen", k);
        log.logDataUint32("HashLen", hLen);
        return false;
    }
    if (msgLen > k - 2 * hLen - 2) {
        log.logError("Message length too large for OAEP");
        log.logDataUint32("EncodedLen", k);
        log.logDataUint32("HashLen", hLen);
        log.logDataUint32("MessageLen", msgLen);
        return false;
    }
    if (msg == nullptr && msgLen != 0) {
        log.logError("null input to OAEP encoder");
        return false;
    }
    const uint32_t dbLen = k - hLen - 1;
    SecureBuffer db, seed, mask;
    unsigned char lHash[kMaxHashLength];
    hashBytes(labelLen ? label : nullptr, label ? labelLen : 0, labelHashId, lHash);
    if (!db.append(lHash, hLen) || !db.appendByteN(0, dbLen - hLen - msgLen - 1) || !db.appendByte(1) ||
        !db.append(msg, msgLen))
        return false;
    if (!appendRandomBytesLogged(hLen, seed, log))
        return false;
    if (!mgf1(mgfHashId, seed.getData(), hLen, dbLen, mask, log))
        return false;
    for (uint32_t i = 0; i < dbLen; i++)
        db.getData()[i] ^= mask.getData()[i];
    if (!mgf1(mgfHashId, db.getData(), dbLen, hLen, mask, log))
        return false;
    for (uint32_t i = 0; i < hLen; i++)
        seed.getData()[i] ^= mask.getData()[i];
    out.m_secure = 1;
    if (!out.appendByte(0) || !out.appendBuffer(seed) || !out.appendBuffer(db))
        return false;
    if (out.getSize() != k) {
        log.logError("OAEP encoding output size error");
        log.logDataUint32("OutputSize", out.getSize());
        log.logDataUint32("ExpectedSize", k);
        return false;
    }
    return true;
}

bool oaep_decode(const unsigned char *em, uint32_t emLen, const unsigned char *label, uint32_t labelLen, int modBits,
                 int labelHashId, int mgfHashId, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "oaep_decode");
    const uint32_t k = modulusBytes(modBits);
    const uint32_t hLen = hashAlgorithmLength(labelHashId);
    if (em == nullptr || !digestUsable(labelHashId) || 2 * hLen >= k - 2 || k < 2 || emLen != k) {
        log.logError("Invalid OAEP hash / message size");
        log.logDataUint32("messageLen", emLen);
        log.logDataUint32("hashLen", hLen);
        log.logDataUint32("modulusLen", k);
        return false;
    }
    const uint32_t dbLen = k - hLen - 1;
    SecureBuffer seed, db, mask;
    unsigned char lHash[kMaxHashLength];
    hashBytes(labelLen ? label : nullptr, label ? labelLen : 0, labelHashId, lHash);
    if (!seed.append(em + 1, hLen) || !db.append(em + 1 + hLen, dbLen))
        return false;
    if (!mgf1(mgfHashId, db.getData(), dbLen, hLen, mask, log))
        return false;
    for (uint32_t i = 0; i < hLen; i++)
        seed.getData()[i] ^= mask.getData()[i];
    if (!mgf1(mgfHashId, seed.getData(), hLen, dbLen, mask, log))
        return false;
    unsigned char *d = db.getData();
    for (uint32_t i = 0; i < dbLen; i++)
        d[i] ^= mask.getData()[i];

    // good: first byte zero, label hash equal, a 0x01 after zero bytes only.
    unsigned char good = ctIsZero(em[0]);
    good &= (unsigned char)(0 - (unsigned char)constantTimeEqual(d, lHash, hLen));
    unsigned char looking = 0xFF;  // still inside the zero run
    uint32_t sep = 0;
    for (uint32_t i = hLen; i < dbLen; i++) {
        const unsigned char isOne = ctEq(d[i], 1);
        const unsigned char isZero = ctIsZero(d[i]);
        sep = ctSelect32((uint32_t)0 - (uint32_t)((looking & isOne) & 1), i, sep);
        good &= (unsigned char)~(looking & (unsigned char)~isZero & (unsigned char)~isOne);
        looking &= (unsigned char)~isOne;
    }
    good &= (unsigned char)~looking;
    secureWipe(lHash, sizeof lHash);
    if (good == 0) {
        log.logError("OAEP decoding failed.");
        return false;
    }
    return out.append(d + sep + 1, dbLen - sep - 1);
}

bool Pkcs1_5_encode(const unsigned char *msg, uint32_t msgLen, int blockType, int modBits, DataBuffer &out,
                    LogBase &log)
{
    out.clear();
    const uint32_t k = modulusBytes(modBits);
    if (k < (uint64_t)msgLen + 11) {
        log.logError("PKCS v1.5 message length too large");
        log.logDataUint32("MessageLen", msgLen);
        log.logDataUint32("ModulusLen", k);
        return false;
    }
    const uint32_t psLen = k - msgLen - 3;
    if (!out.appendByte(0) || !out.appendByte((unsigned char)blockType))
        return false;
    if (blockType == kPkcs15Encryption) {
        if (!appendRandomNonZeroBytes(psLen, out, log))
            return false;
    } else if (!out.appendByteN(0xFF, psLen)) {
        return false;
    }
    return out.appendByte(0) && out.append(msg, msgLen);
}

namespace {

// Block type 2 over exactly k bytes, in constant time.
bool pkcs15DecodeEncryption(const unsigned char *block, uint32_t len, uint32_t k, DataBuffer &out, LogBase &log)
{
    if (len != k) {
        log.logError("Invalid PKCS v1.5 decode length");
        log.logDataUint32("messageLen", len);
        log.logDataUint32("modulusLen", k);
        return false;
    }
    unsigned char good = (unsigned char)(ctIsZero(block[0]) & ctEq(block[1], 2));
    unsigned char looking = 0xFF;
    uint32_t sep = 0;
    for (uint32_t i = 2; i < k; i++) {
        const unsigned char isZero = ctIsZero(block[i]);
        sep = ctSelect32((uint32_t)0 - (uint32_t)((looking & isZero) & 1), i, sep);
        looking &= (unsigned char)~isZero;
    }
    good &= (unsigned char)~looking;
    // At least 8 padding bytes: the separator sits at index 10 or later.
    good &= (unsigned char)(0 - (unsigned char)(((sep - 10) >> 31) ^ 1));
    if (good == 0) {
        log.logError("PKCS v1.5 decoding failed");
        return false;
    }
    return out.append(block + sep + 1, k - sep - 1);
}

}  // namespace

bool Pkcs1_5_decode(const unsigned char *block, uint32_t len, int blockType, int modBits, DataBuffer &out,
                    bool &decoded, bool &unused, LogBase &log)
{
    LogContextExitor ctx(log, "Pkcs1_5_decode");
    decoded = false;
    unused = false;
    if (block == nullptr || len == 0) {
        log.logError("PKCS v1.5 decode NULL input.");
        return false;
    }
    const uint32_t k = modulusBytes(modBits);
    if (len > k || k < 11) {
        log.logError("Invalid PKCS v1.5 decode length");
        log.logDataUint32("messageLen", len);
        log.logDataUint32("modulusLen", k);
        return false;
    }
    if (blockType == kPkcs15Encryption) {
        // A block given without its leading zero bytes (a minimal number) is widened to k first.
        SecureBuffer full;
        if (!full.appendByteN(0, k - len) || !full.append(block, len))
            return false;
        if (!pkcs15DecodeEncryption(full.getData(), k, k, out, log))
            return false;
        decoded = true;
        return true;
    }
    if (blockType != kPkcs15Signature) {
        log.logError("Invalid PKCS v1.5 block type.");
        return false;
    }
    // A block without its leading zero byte is read as if the zero were there.
    uint32_t pos = block[0] == 0 ? 2 : 1;
    if (pos > len)
        pos = len;
    const uint32_t psStart = pos;
    while (pos < len && block[pos] == 0xFF)
        pos++;
    if (pos >= len || block[pos] != 0) {
        log.logError("Invalid PKCS v1.5 PS separator");
        if (log.m_verbose)
            log.logHex("pkcsData", block, len);
        return false;
    }
    if (pos - psStart < 7) {
        log.logError("ps_len is too short for PKCS1.5 padding.");
        return false;
    }
    pos++;
    if (pos == len) {
        log.logInfo("PKCS1.5 contains no data.");
    } else if (!out.append(block + pos, len - pos)) {
        return false;
    }
    decoded = true;
    return true;
}

bool pss_encode(const unsigned char *hash, uint32_t hashLen, int hashId, int saltLen, int modBits, DataBuffer &out,
                LogBase &log)
{
    LogContextExitor ctx(log, "pss_encode");
    out.clear();
    if (hash == nullptr || hashLen == 0) {
        log.logError("Null or zero-length input to PSS encoder");
        return false;
    }
    if (!digestUsable(hashId)) {
        log.logError("Hash algorithm has no digest for PSS");
        return false;
    }
    const uint32_t emLen = modulusBytes(modBits);
    const uint32_t hLen = hashAlgorithmLength(hashId);
    if (log.m_verbose)
        log.logDataUint32("emLen", emLen);
    // The encoded message has modBits - 1 bits: when that is a whole number of bytes the
    // block is one byte shorter and the k-byte form starts with a zero byte.
    const uint32_t clearBits = 8 * emLen - (uint32_t)modBits + 1;
    const uint32_t prefix = clearBits >= 8 ? 1 : 0;
    const uint32_t emStd = emLen - prefix;
    const int64_t room = (int64_t)emStd - hLen - 2;
    int64_t sLen = saltLen >= 0 ? saltLen : hLen;
    if (sLen > room)
        sLen = room;
    if (log.m_verbose)
        log.logDataInt("pssSaltLen", (int32_t)sLen);
    if (modBits < 9 || sLen < 0 || (int64_t)emStd < hLen + sLen + 2 || hashLen != hLen) {
        log.logError("Invalid size(s) in PSS encoding");
        log.logDataUint32("emLen", emLen);
        log.logDataUint32("hLen", hLen);
        return false;
    }
    SecureBuffer salt, mPrime, db, mask;
    if (!appendRandomBytesLogged((uint32_t)sLen, salt, log))
        return false;
    unsigned char h[kMaxHashLength];
    if (!mPrime.appendByteN(0, 8) || !mPrime.append(hash, hashLen) || !mPrime.appendBuffer(salt))
        return false;
    hashBytes(mPrime.getData(), mPrime.getSize(), hashId, h);
    const uint32_t dbLen = emStd - hLen - 1;
    if (!db.appendByteN(0, dbLen - (uint32_t)sLen - 1) || !db.appendByte(1) || !db.appendBuffer(salt))
        return false;
    if (!mgf1(hashId, h, hLen, dbLen, mask, log))
        return false;
    for (uint32_t i = 0; i < dbLen; i++)
        db.getData()[i] ^= mask.getData()[i];
    db.getData()[0] &= (unsigned char)(0xFFu >> (clearBits % 8));
    return out.appendByteN(0, prefix) && out.appendBuffer(db) && out.append(h, hLen) && out.appendByte(0xBC);
}

PssStatus pss_verify_one(const unsigned char *hash, uint32_t hashLen, int hashId, const unsigned char *em,
                         uint32_t emLen, int mgfHashId, int modBits, LogBase &log, int saltLen, int minSaltLen)
{
    if (hash == nullptr) {
        log.logError("mHash is null");
        return PssStatus::BadParameters;
    }
    if (hashLen == 0) {
        log.logError("hLen is zero");
        return PssStatus::BadParameters;
    }
    if (em == nullptr) {
        log.logError("EM is null");
        return PssStatus::BadParameters;
    }
    if (emLen == 0) {
        log.logError("emLen is zero");
        return PssStatus::BadParameters;
    }
    if (emLen < hashLen + 2) {
        log.logError("Inconsistent PSS verify params.");
        log.logDataUint32("emLen", emLen);
        log.logDataUint32("mHashLen", hashLen);
        return PssStatus::Malformed;
    }
    if (em[emLen - 1] != 0xBC) {
        if (log.m_verbose)
            log.logInfo("Reversing EM signature bytes...");
        if (em[0] != 0xBC)
            log.logError("Invalid PSS encoded message content (1)");
        return PssStatus::Malformed;
    }
    if (!digestUsable(hashId) || hashAlgorithmLength(hashId) != hashLen) {
        log.logError("Hash algorithm does not match the hash length");
        return PssStatus::BadParameters;
    }
    // The encoded message has modBits - 1 bits: whole zero bytes in front of it (a modulus of
    // 8k + 1 bits, or a zero put in front of an odd-length block) are dropped first.
    uint32_t clearBits = 8 * emLen - (uint32_t)modBits + 1;
    if (modBits < 9 || (int64_t)8 * emLen < (int64_t)modBits - 1) {
        log.logError("Invalid PSS encoded message content (2)");
        return PssStatus::Malformed;
    }
    while (clearBits >= 8) {
        if (em[0] != 0) {
            log.logError("Invalid PSS encoded message content (2)");
            return PssStatus::Malformed;
        }
        em++;
        emLen--;
        clearBits -= 8;
    }
    // EMSA-PSS needs emLen >= hLen + sLen + 2; the salt may be empty, so one byte of DB (the 01)
    // is the least there is. (hLen + 1 bytes of DB would refuse SHA-512 on 1024-bit keys.)
    if (emLen < hashLen + 2) {
        log.logError("Encoded message too short for the hash");
        log.logDataUint32("emLen", emLen);
        log.logDataUint32("hLen", hashLen);
        return PssStatus::Malformed;
    }
    const uint32_t maskedLen = emLen - hashLen - 1;
    const unsigned char *h = em + maskedLen;
    const unsigned char topMask = (unsigned char)((0xFF00u >> clearBits) & 0xFF);
    if (em[0] & topMask) {
        log.logError("Invalid PSS encoded message content (2)");
        return PssStatus::Malformed;
    }
    DataBuffer db, mask;
    if (!mgf1(mgfHashId, h, hashLen, maskedLen, mask, log))
        return PssStatus::BadParameters;
    if (!db.append(em, maskedLen))
        return PssStatus::BadParameters;
    for (uint32_t i = 0; i < maskedLen; i++)
        db.getData()[i] ^= mask.getData()[i];
    db.getData()[0] &= (unsigned char)~topMask;
    uint32_t i = 0;
    while (i < maskedLen && db.getData()[i] == 0)
        i++;
    if (i == maskedLen) {
        log.logError("Invalid PSS encoded message content (3)");
        return PssStatus::Malformed;
    }
    if (db.getData()[i] != 1) {
        log.logError("Invalid PSS encoded message content (4)");
        if (log.m_verbose)
            log.logDataBufferHex("DB", db);
        return PssStatus::Malformed;
    }
    const uint32_t foundSalt = maskedLen - i - 1;
    if (saltLen >= 0 && foundSalt != (uint32_t)saltLen) {
        log.logError("PSS salt length differs from the expected one");
        log.logDataUint32("saltLen", foundSalt);
        log.logDataInt("expectedSaltLen", saltLen);
        return PssStatus::Malformed;
    }
    if (minSaltLen > 0 && foundSalt < (uint32_t)minSaltLen) {
        log.logError("The signature's salt is shorter than the RSASSA-PSS key allows.");
        log.logDataUint32("saltLen", foundSalt);
        log.logDataInt("minSaltLen", minSaltLen);
        return PssStatus::Malformed;
    }
    DataBuffer mPrime;
    if (!mPrime.appendByteN(0, 8) || !mPrime.append(hash, hashLen) || !mPrime.append(db.getData() + i + 1, foundSalt))
        return PssStatus::BadParameters;
    unsigned char hPrime[kMaxHashLength];
    hashBytes(mPrime.getData(), mPrime.getSize(), hashId, hPrime);
    if (!constantTimeEqual(hPrime, h, hashLen)) {
        log.logError("PSS encoding is OK, but hashes do not match");
        log.logHex("Hprime", hPrime, hashLen);
        log.logDataUint32("Hprime_sz", hashLen);
        log.logHex("H", h, hashLen);
        log.logDataUint32("H_sz", hashLen);
        return PssStatus::HashDiffers;
    }
    if (log.m_verbose)
        log.logInfo("Success: PSS encoding is OK and hashes match.");
    return PssStatus::Match;
}

VerifyResult pss_verify(const unsigned char *hash, uint32_t hashLen, int hashId, const unsigned char *em,
                        uint32_t emLen, int mgfHashId, int modBits, LogBase &log, int saltLen)
{
    // The given MGF hash, the message hash, SHA-256, SHA-1, each tried once, while the block
    // stays well formed.
    int tried[4] = {0, 0, 0, 0};
    int nTried = 0;
    for (int next : {mgfHashId == kHashNone ? (int)kHashSha256 : mgfHashId, hashId, (int)kHashSha256, (int)kHashSha1}) {
        bool seen = false;
        for (int i = 0; i < nTried; i++)
            seen = seen || tried[i] == next;
        if (seen)
            continue;
        tried[nTried++] = next;
        switch (pss_verify_one(hash, hashLen, hashId, em, emLen, next, modBits, log, saltLen)) {
        case PssStatus::Match: return VerifyResult::Valid;
        case PssStatus::HashDiffers: break;
        case PssStatus::Malformed: return VerifyResult::Invalid;
        case PssStatus::BadParameters: return VerifyResult::Error;
        }
    }
    return VerifyResult::Invalid;
}

uint32_t pssSaltLength(int hashId, int modBits)
{
    const uint32_t hLen = hashAlgorithmLength(hashId);
    const uint32_t k = modulusBytes(modBits);
    const uint32_t room = k - hLen - 2;  // unsigned: a negative room wraps above hLen
    return hLen < room ? hLen : room;
}

bool rsaDigestInfo(int hashId, const unsigned char *hash, uint32_t hashLen, DataBuffer &out, LogBase &log)
{
    out.clear();
    orvane::StringBuffer oid;
    if (!hashAlgToOid(hashId, oid)) {
        log.logError("No OID available for selected hash algorithm");
        orvane::StringBuffer name;
        hashAlgorithmName(hashId, name);
        log.logDataSb("HashAlg", name);
        return false;
    }
    if (log.m_verbose)
        log.logDataSb("HashOid", oid);
    Asn1 *seq = Asn1::newSequence();
    Asn1 *alg = Asn1::newSequence();
    Asn1 *oidNode = Asn1::newOid(oid.getString());
    if (oidNode == nullptr) {
        log.logError("Failed to append OID to ASN.1");
        if (seq)
            seq->decRefCount();
        if (alg)
            alg->decRefCount();
        return false;
    }
    bool ok = seq && alg && alg->appendPart(oidNode);
    if (!ok && oidNode)
        oidNode->decRefCount();
    ok = ok && alg->appendPart(Asn1::newNull());
    ok = ok && seq->appendPart(alg);
    if (!ok && alg)
        alg->decRefCount();
    ok = ok && seq->appendPart(Asn1::newOctetString(hash, hashLen)) && seq->encodeToDer(out, false, log);
    if (seq)
        seq->decRefCount();
    return ok;
}
