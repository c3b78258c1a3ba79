// RSA signature verification: PKCS#1 v1.5 by comparison with the expected encoding, PSS
// through pss_verify, the raw TLS form, and recovery of signed content.
#include "pk/RsaVerify.h"

#include "crypto/hash/HashRegistry.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pk/RsaKey.h"
#include "pk/RsaOps.h"
#include "pk/RsaPadding.h"

namespace {

// A signature is a number of exactly the modulus length: leading zero bytes beyond it would
// make one signature many.
constexpr const char *kSignatureTooLong = "Signature is longer than the modulus";
constexpr const char *kEncodingMismatch = "Signature does not hold the expected PKCS v1.5 DigestInfo encoding";

// The k-byte block a PKCS#1 v1.5 signature of this hash must recover to.
bool expectedEncoding(int hashId, const unsigned char *hash, uint32_t hashLen, int bits, DataBuffer &out, LogBase &log)
{
    if (hashAlgorithmLength(hashId) != hashLen || hashDigestStatus(hashId) != HashStatus::Ok) {
        log.logError("Hash length does not match the hash algorithm");
        log.logDataUint32("hashLen", hashLen);
        log.logDataInt("hashAlg", hashId);
        return false;
    }
    DataBuffer digestInfo;
    return rsaDigestInfo(hashId, hash, hashLen, digestInfo, log) &&
           Pkcs1_5_encode(digestInfo.getData(), digestInfo.getSize(), 1, bits, out, log);
}

enum class Pkcs15Match { Match, HashDiffers, EncodingDiffers };

// Compares a recovered block (minimal bytes) with the expected one: everything before the hash
// bytes, then the hash bytes, each in constant time.
Pkcs15Match matchEncoding(const DataBuffer &em, const DataBuffer &expected, uint32_t hashLen)
{
    const uint32_t k = expected.getSize();
    if (em.getSize() > k || hashLen > k)
        return Pkcs15Match::EncodingDiffers;
    DataBuffer padded;
    padded.appendByteN(0, k - em.getSize());
    padded.appendBuffer(em);
    const uint32_t prefix = k - hashLen;
    const bool prefixOk = ctBytesEqual(padded.getData(), expected.getData(), prefix);
    const bool hashOk = ctBytesEqual(padded.getData() + prefix, expected.getData() + prefix, hashLen);
    if (!prefixOk)
        return Pkcs15Match::EncodingDiffers;
    return hashOk ? Pkcs15Match::Match : Pkcs15Match::HashDiffers;
}

void logHashMismatch(const unsigned char *hash, uint32_t hashLen, const DataBuffer &em, LogBase &log)
{
    log.logHex("hash", hash, hashLen);
    if (em.getSize() >= hashLen)
        log.logHex("asnHash", em.getData() + em.getSize() - hashLen, hashLen);
    log.logError("Hashes do not match!");
}

int sshHashIdForLength(uint32_t hashLen)
{
    switch (hashLen) {
    case 20: return kHashSha1;
    case 32: return kHashSha256;
    case 48: return kHashSha384;
    case 64: return kHashSha512;
    default: return kHashNone;
    }
}

}  // namespace

bool verifyRsaPss(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen, int hashId,
                  int mgfHashId, rsa_key &key, LogBase &log)
{
    LogContextExitor ctx(log, "verifyRsaPss");
    if (sig == nullptr || sigLen == 0) {
        log.logError("Null or zero-length input");
        return false;
    }
    if (sigLen > key.n.unsignedByteCount()) {
        log.logError(kSignatureTooLong);
        return false;
    }
    DataBuffer em;
    if (!rsaExptmod(sig, sigLen, 0, key, true, em, log)) {
        log.logError("exptmod failed.");
        return false;
    }
    if (em.getSize() == 0)
        return false;
    if ((em.getSize() & 1) && em.lastByte() == 0xBC)
        em.prepend("\0", 1);
    if (em.lastByte() != 0xBC) {
        log.logError("Invalid PSS padding.");
        return false;
    }
    // The block as the modulus length gives it (a lost leading zero restored).
    const uint32_t k = key.n.unsignedByteCount();
    if (em.getSize() < k) {
        DataBuffer zeros;
        zeros.appendByteN(0, k - em.getSize());
        em.prepend(zeros.getData(), zeros.getSize());
    }
    bool verified = false;
    if (!pss_verify(hash, hashLen, hashId, em.getData(), em.getSize(), mgfHashId, key.getModulusBits(), verified,
                    log)) {
        log.logError("PSS decode failed");
        return false;
    }
    return verified;
}

bool unsignSslSig(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen, rsa_key &key,
                  int padding, int hashId, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "unsignSslSig");
    out.clear();
    if (sig == nullptr || sigLen == 0) {
        log.logError("Null or zero-length input");
        return false;
    }
    if (padding != 1)
        return verifyRsaPss(sig, sigLen, hash, hashLen, hashId, hashId, key, log);
    DataBuffer s;
    if (!rsaExptmod(sig, sigLen, 0, key, true, s, log)) {
        log.logHex("signature", sig, sigLen);
        log.logError("exptmod failed.");
        return false;
    }
    bool decoded = false, unused = false;
    if (!Pkcs1_5_decode(s.getData(), s.getSize(), 1, key.getModulusBits(), out, decoded, unused, log)) {
        log.logError("Failed to PKCS 1.5 decode.");
        log.logDataBufferHex("exptmod_out", s);
        return false;
    }
    return true;
}

bool verifySslSig(const unsigned char *sig, uint32_t sigLen, const unsigned char *data, uint32_t dataLen,
                  bool &verified, rsa_key &key, LogBase &log)
{
    LogContextExitor ctx(log, "verifySslSig");
    verified = false;
    if (sig == nullptr || sigLen == 0 || data == nullptr || dataLen == 0) {
        log.logError("Null or zero-length input");
        return false;
    }
    DataBuffer s, d;
    bool reversed = false;
    if (!rsaExptmodTryReversed(sig, sigLen, key, 0, false, s, log, reversed))
        return false;
    bool decoded = false, unused = false;
    if (!Pkcs1_5_decode(s.getData(), s.getSize(), 1, key.getModulusBits(), d, decoded, unused, log)) {
        log.logError("PKCS v1.5 decoding failed");
        return false;
    }
    if (d.getSize() != dataLen) {
        log.logError("Decoded length is incorrect.");
        log.logDataUint32("decodedLength", d.getSize());
        log.logDataUint32("originalLength", dataLen);
        log.logDataBufferHex("decodedData", d);
        log.logHex("origData", data, dataLen);
        return false;
    }
    if (ctBytesEqual(d.getData(), data, dataLen)) {
        verified = true;
    } else {
        log.logHex("originalData", data, dataLen);
        log.logDataBufferHex("decoded", d);
        log.logError("Decoded result does not match!");
    }
    return true;
}

bool verifyHashSsh(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen,
                   bool &verified, rsa_key &key, LogBase &log, int hashId)
{
    LogContextExitor ctx(log, "verifyHashSsh");
    verified = false;
    if (sig == nullptr || sigLen == 0 || hash == nullptr || hashLen == 0) {
        log.logError("Null or zero-length input");
        return false;
    }
    DataBuffer s;
    if (!rsaExptmod(sig, sigLen, 0, key, false, s, log)) {
        log.logError("exptMod failed.");
        return false;
    }
    DataBuffer expected;
    if (!expectedEncoding(hashId ? hashId : sshHashIdForLength(hashLen), hash, hashLen, key.getModulusBits(), expected,
                          log))
        return false;
    if (sigLen > expected.getSize()) {
        log.logError(kSignatureTooLong);
        return false;
    }
    switch (matchEncoding(s, expected, hashLen)) {
    case Pkcs15Match::Match: verified = true; return true;
    case Pkcs15Match::HashDiffers:
        log.logError("Hashes do not match.");
        log.logDataUint32("hashLen", hashLen);
        return true;
    case Pkcs15Match::EncodingDiffers: break;
    }
    log.logError(kEncodingMismatch);
    return false;
}

namespace {

// PSS branch of verifyHash, from step c of the first attempt on.
bool verifyHashPss(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen, int hashId,
                   int mgfHashId, bool &verified, rsa_key &key, int which, bool quiet, bool &retryable, DataBuffer &em,
                   LogBase &log)
{
    const int bits = key.getModulusBits();
    const uint32_t k = key.n.unsignedByteCount();
    if (em.getSize() == 0)
        return false;
    if ((em.getSize() & 1) && em.lastByte() == 0xBC)
        em.prepend("\0", 1);
    bool retried = false;
    bool tryReverse = em.lastByte() != 0xBC;
    if (tryReverse && quiet) {
        retryable = true;
        return false;
    }
    for (;;) {
        if (!tryReverse) {
            if (em.getSize() < k) {
                DataBuffer zeros;
                zeros.appendByteN(0, k - em.getSize());
                em.prepend(zeros.getData(), zeros.getSize());
            }
            if (pss_verify(hash, hashLen, hashId, em.getData(), em.getSize(), mgfHashId, bits, verified, log))
                return true;
            if (quiet) {
                retryable = true;
                return false;
            }
            if (retried) {
                log.logError("PSS decode failed");
                return false;
            }
        }
        // Retry once with the signature's bytes reversed.
        retried = true;
        log.logInfo("Reversing signature bytes...");
        DataBuffer rev;
        rev.append(sig, sigLen);
        rev.reverseBytes();
        bool reversed = false;
        if (!rsaExptmodTryReversed(rev.getData(), rev.getSize(), key, which, false, em, log, reversed))
            return false;
        if (em.lastByte() != 0xBC) {
            log.logError("Unexpected signature content (A)");
            log.logDataUint32("decodedSigLen", em.getSize());
            if (log.m_verbose && em.getSize())
                log.logDataBufferHex("decodedSig", em);
            return false;
        }
        tryReverse = false;
    }
}

}  // namespace

bool verifyHash(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen, int hashId,
                int padding, int mgfHashId, bool &verified, rsa_key &key, int which, bool quiet, bool &retryable,
                LogBase &log)
{
    LogContextExitor ctx(log, "verifyHash");
    verified = false;
    retryable = false;
    if (log.m_verbose) {
        log.logData("keyType", which == 1 ? "Private" : "Public");
        log.logDataUint32("hashInSize", hashLen);
        log.logData("padding", padding == 1 ? "PKCS v1.5" : "PSS");
    }
    if (sig == nullptr || sigLen == 0 || hash == nullptr || hashLen == 0) {
        log.logError("Null or zero-length input");
        return false;
    }
    if (padding != 1 && padding != 3) {
        log.logError("Invalid padding selector");
        return false;
    }
    const int bits = key.getModulusBits();
    if (sigLen > key.n.unsignedByteCount()) {
        log.logError(kSignatureTooLong);
        return false;
    }
    DataBuffer em;
    bool reversed = false;
    if (!rsaExptmodTryReversed(sig, sigLen, key, which, false, em, log, reversed))
        return false;
    if (padding == 3)
        return verifyHashPss(sig, sigLen, hash, hashLen, hashId, mgfHashId, verified, key, which, quiet, retryable, em,
                             log);

    if (em.getSize() == 0)
        return false;
    DataBuffer expected;
    if (!expectedEncoding(hashId, hash, hashLen, bits, expected, log))
        return false;
    if (sigLen > expected.getSize()) {
        log.logError(kSignatureTooLong);
        return false;
    }
    Pkcs15Match m = matchEncoding(em, expected, hashLen);
    if (m == Pkcs15Match::EncodingDiffers) {
        if (quiet) {
            retryable = true;
            return false;
        }
        if (reversed) {
            log.logError("PKCS v1.5 decode failed");
            log.logError(kEncodingMismatch);
            return false;
        }
        log.logError("Retry with reversed bytes to handle CryptoAPI produced signatures. (2)");
        DataBuffer rev;
        rev.append(sig, sigLen);
        rev.reverseBytes();
        if (!rsaExptmodTryReversed(rev.getData(), rev.getSize(), key, which, false, em, log, reversed)) {
            log.logError("Modular exponentiation failed after reversing bytes");
            return false;
        }
        m = matchEncoding(em, expected, hashLen);
        if (m == Pkcs15Match::EncodingDiffers) {
            log.logError("PKCS v1.5 decoding failed after reversing bytes");
            log.logError(kEncodingMismatch);
            return false;
        }
    }
    if (m == Pkcs15Match::Match) {
        verified = true;
    } else {
        logHashMismatch(hash, hashLen, em, log);
    }
    return true;
}

bool verifyHashDefaults(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen,
                        int hashId, int padding, int mgfHashId, bool &verified, rsa_key &key, int which, LogBase &log)
{
    bool retryable = false;
    return verifyHash(sig, sigLen, hash, hashLen, hashId, padding, mgfHashId, verified, key, which, false, retryable,
                      log);
}
