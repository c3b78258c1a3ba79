// RSA signature verification: PKCS#1 v1.5 by comparison with the expected encoding, PSS
// through pss_verify, the raw TLS form, and recovery of signed content.
#include "pk/RsaVerify.h"

#include <span>

#include "crypto/hash/HashRegistry.h"
#include "doc/asn1/DerXml.h"
#include "doc/asn1/Oid.h"
#include "foundation/ByteCursor.h"
#include "foundation/ConstantTime.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pk/RsaKey.h"
#include "pk/RsaOps.h"
#include "pk/RsaPadding.h"

namespace {

constexpr const char *kSignatureLength = "Signature length is not the modulus length";
constexpr const char *kEncodingMismatch = "Signature does not hold the expected PKCS v1.5 DigestInfo encoding";

// The signature's length against k; a mismatch is logged.
bool lengthIsModulus(uint32_t sigLen, const rsa_key &key, LogBase &log)
{
    const uint32_t k = key.modulusBytes();
    if (k != 0 && sigLen == k)
        return true;
    log.logError(kSignatureLength);
    log.logDataUint32("sigLen", sigLen);
    log.logDataUint32("modulusLen", k);
    return false;
}

// sig^e mod n (or the private operation) as exactly k bytes; false when the number is not below n.
bool recoverBlock(const unsigned char *sig, uint32_t sigLen, const rsa_key &key, int which, DataBuffer &em,
                  LogBase &log)
{
    em.clear();
    if (!rsaExptmod(sig, sigLen, which, key, true, em, log))
        return false;
    const uint32_t k = key.modulusBytes();
    if (em.getSize() < k) {
        DataBuffer zeros;
        zeros.appendByteN(0, k - em.getSize());
        em.prepend(zeros.getData(), zeros.getSize());
    }
    return em.getSize() == k;
}

// The same, retried once with the signature's bytes reversed when the forward number is not
// below n; `reversed` tells which worked.
bool recoverBlockTryReversed(const unsigned char *sig, uint32_t sigLen, const rsa_key &key, int which,
                             DataBuffer &em, bool &reversed, LogBase &log)
{
    reversed = false;
    if (recoverBlock(sig, sigLen, key, which, em, log))
        return true;
    DataBuffer rev;
    rev.append(sig, sigLen);
    rev.reverseBytes();
    if (recoverBlock(rev.getData(), rev.getSize(), key, which, em, log)) {
        reversed = true;
        return true;
    }
    log.logError("Modular exponentiation failed.");
    return false;
}

// The k-byte block a PKCS#1 v1.5 signature of this hash must recover to. Ids without a
// DigestInfo of their own (none, the TLS MD5+SHA-1 pair) sign the hash bytes as they are.
// False is a parameter fault: the hash does not fit its id or the modulus.
bool expectedEncoding(int hashId, const unsigned char *hash, uint32_t hashLen, int bits, DataBuffer &out, LogBase &log)
{
    if (hashId == kHashNone || hashId == kHashSslShaMd5) {
        if (hashId == kHashSslShaMd5 && hashLen != kTlsMd5Sha1Length) {
            log.logError("Hash length does not match the hash algorithm");
            log.logDataUint32("hashLen", hashLen);
            return false;
        }
        return Pkcs1_5_encode(hash, hashLen, kPkcs15Signature, bits, out, log);
    }
    if (hashAlgorithmLength(hashId) != hashLen || hashDigestStatus(hashId) != HashStatus::Ok) {
        log.logError("Hash length does not match the hash algorithm");
        log.logDataUint32("hashLen", hashLen);
        log.logDataInt("hashAlg", hashId);
        return false;
    }
    DataBuffer digestInfo;
    return rsaDigestInfo(hashId, hash, hashLen, digestInfo, log) &&
           Pkcs1_5_encode(digestInfo.getData(), digestInfo.getSize(), kPkcs15Signature, bits, out, log);
}

enum class Pkcs15Match { Match, HashDiffers, EncodingDiffers };

// Compares a recovered k-byte block with the expected one: everything before the hash bytes,
// then the hash bytes, each in constant time.
Pkcs15Match matchEncoding(const DataBuffer &em, const DataBuffer &expected, uint32_t hashLen)
{
    const uint32_t k = expected.getSize();
    if (em.getSize() != k || hashLen > k)
        return Pkcs15Match::EncodingDiffers;
    const uint32_t prefix = k - hashLen;
    const bool prefixOk = constantTimeEqual(em.getData(), expected.getData(), prefix);
    const bool hashOk = constantTimeEqual(em.getData() + prefix, expected.getData() + prefix, hashLen);
    if (!prefixOk)
        return Pkcs15Match::EncodingDiffers;
    return hashOk ? Pkcs15Match::Match : Pkcs15Match::HashDiffers;
}

// Ids without a DigestInfo of their own sign the hash bytes as they are.
bool signsDigestInfo(int hashId) { return hashId != kHashNone && hashId != kHashSslShaMd5; }

// A refused block read the way a lenient decoder would (any block-type byte, a lost leading
// zero, the DigestInfo's algorithm not compared), to name the first part that differs.
struct BlockReading {
    RsaSigFault fault = RsaSigFault::None;
    DataBuffer content;  // the bytes after the padding
    uint32_t consumed = 0;  // length of the DigestInfo's DER
    std::span<const unsigned char> oid;  // views into content
    std::span<const unsigned char> digest;
};

// checkAlgorithm: a DigestInfo without an AlgorithmIdentifier, or one without an OID, is a
// fault of its own (the tolerant check names them; the SSH check only looks for the digest).
void readRefusedBlock(const DataBuffer &em, int bits, bool digestInfo, bool checkAlgorithm,
                      const unsigned char *expected, uint32_t expectedLen, BlockReading &out, LogBase &log)
{
    using F = RsaSigFault;
    out.fault = F::None;
    out.content.clear();
    out.consumed = 0;
    out.oid = out.digest = {};
    bool decoded = false, unused = false;
    if (!Pkcs1_5_decode(em.getData(), em.getSize(), kPkcs15Signature, bits, out.content, decoded, unused, log)) {
        out.fault = F::Padding;
        return;
    }
    std::span<const unsigned char> value(out.content.getData(), out.content.getSize());
    auto fail = [&](F f) { out.fault = f; };
    if (digestInfo) {
        ByteCursor c(value);
        DerElement top, alg, oid, digest;
        if (!c.derRead(top))
            return fail(F::Undecodable);
        out.consumed = static_cast<uint32_t>(top.encoding.size());
        if (!c.empty())
            return fail(F::TrailingData);
        ByteCursor kids = top.constructed ? top.contents() : ByteCursor();
        const bool haveAlg = !kids.empty();
        if (haveAlg && !kids.derRead(alg))
            return fail(F::Undecodable);
        ByteCursor algKids = haveAlg && alg.constructed ? alg.contents() : ByteCursor();
        const bool haveOid = !algKids.empty();
        if (haveOid && !algKids.derRead(oid))
            return fail(F::Undecodable);
        if (haveOid && oid.is(kDerOid))
            out.oid = oid.content;
        if (checkAlgorithm && !haveAlg)
            return fail(F::NoAlgorithm);
        if (checkAlgorithm && !haveOid)
            return fail(F::NoAlgorithmOid);
        if (kids.empty())
            return fail(F::NoDigest);
        if (!kids.derRead(digest))
            return fail(F::Undecodable);
        if (!digest.is(kDerOctetString))
            return fail(F::DigestNotOctets);
        if (digest.content.size() != expectedLen)
            return fail(F::DigestLength);
        value = out.digest = digest.content;
    } else if (value.size() != expectedLen) {
        return fail(F::ContentLength);
    }
    out.fault = constantTimeEqual(value.data(), expected, expectedLen) ? F::Elsewhere : F::HashDiffers;
}

void logOid(const char *name, std::span<const unsigned char> oid, LogBase &log)
{
    orvane::StringBuffer dotted;
    if (!oid.empty() && oidContentToText(oid.data(), oid.size(), false, dotted))
        log.logDataSb(name, dotted);
}

// The words both DigestInfo checks share; the padding and the hash mismatch are the callers'.
void logDigestInfoFault(const BlockReading &b, LogBase &log)
{
    switch (b.fault) {
    case RsaSigFault::Undecodable: log.logError("Failed to ASN.1 decode signature"); break;
    case RsaSigFault::TrailingData:
        log.logError("ASN.1 has additional data.");
        log.logDataUint32("asnLen", b.content.getSize());
        log.logDataUint32("consumedLen", b.consumed);
        break;
    case RsaSigFault::NoAlgorithm: log.logError("ASN.1 structure is invalid (1a)"); break;
    case RsaSigFault::NoAlgorithmOid: log.logError("ASN.1 structure is invalid (1b)"); break;
    case RsaSigFault::NoDigest: log.logError("ASN.1 structure is invalid (1)"); break;
    case RsaSigFault::DigestNotOctets: log.logError("ASN.1 structure is invalid (2)"); break;
    case RsaSigFault::DigestLength: log.logError("ASN.1 structure is invalid (3)"); break;
    default: log.logError(kEncodingMismatch); break;
    }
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

// Missing inputs: no data is a caller's fault (Error), no signature is a wrong one (Invalid).
// Valid here means both are present.
VerifyResult presentInputs(const unsigned char *sig, uint32_t sigLen, const unsigned char *data, uint32_t dataLen,
                           LogBase &log)
{
    if (sig != nullptr && sigLen != 0 && data != nullptr && dataLen != 0)
        return VerifyResult::Valid;
    log.logError("Null or zero-length input");
    return data == nullptr || dataLen == 0 ? VerifyResult::Error : VerifyResult::Invalid;
}

// PSS over a recovered k-byte block.
VerifyResult pssOfBlock(const unsigned char *hash, uint32_t hashLen, int hashId, const DataBuffer &em, int mgfHashId,
                        const rsa_key &key, int saltLen, LogBase &log)
{
    const VerifyResult r =
        pss_verify(hash, hashLen, hashId, em.getData(), em.getSize(), mgfHashId, key.getModulusBits(), log, saltLen);
    if (r == VerifyResult::Error)
        log.logError("PSS decode failed");
    return r;
}

}  // namespace

VerifyResult verifyRsaPss(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen,
                          int hashId, int mgfHashId, const rsa_key &key, LogBase &log, int saltLen)
{
    LogContextExitor ctx(log, "verifyRsaPss");
    if (sig == nullptr || sigLen == 0) {
        log.logError("Null or zero-length input");
        return VerifyResult::Invalid;
    }
    if (!lengthIsModulus(sigLen, key, log))
        return VerifyResult::Invalid;
    DataBuffer em;
    if (!recoverBlock(sig, sigLen, key, kRsaPublic, em, log)) {
        log.logError("exptmod failed.");
        return VerifyResult::Invalid;
    }
    if (em.lastByte() != 0xBC) {
        log.logError("Invalid PSS padding.");
        return VerifyResult::Invalid;
    }
    return pssOfBlock(hash, hashLen, hashId, em, mgfHashId, key, saltLen, log);
}

bool unsignSslSig(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen,
                  const rsa_key &key, int padding, int hashId, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "unsignSslSig");
    out.clear();
    if (sig == nullptr || sigLen == 0) {
        log.logError("Null or zero-length input");
        return false;
    }
    if (padding != 1)
        return verifyRsaPss(sig, sigLen, hash, hashLen, hashId, hashId, key, log) == VerifyResult::Valid;
    if (!lengthIsModulus(sigLen, key, log))
        return false;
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

VerifyResult verifySslSig(const unsigned char *sig, uint32_t sigLen, const unsigned char *data, uint32_t dataLen,
                          const rsa_key &key, LogBase &log, RsaSigFault *fault)
{
    LogContextExitor ctx(log, "verifySslSig");
    if (const VerifyResult r = presentInputs(sig, sigLen, data, dataLen, log); r != VerifyResult::Valid)
        return r;
    if (fault)
        *fault = RsaSigFault::Exponentiation;
    if (!lengthIsModulus(sigLen, key, log))
        return VerifyResult::Invalid;
    DataBuffer expected;
    if (!Pkcs1_5_encode(data, dataLen, kPkcs15Signature, key.getModulusBits(), expected, log))
        return VerifyResult::Error;
    DataBuffer s;
    bool reversed = false;
    if (!recoverBlockTryReversed(sig, sigLen, key, kRsaPublic, s, reversed, log))
        return VerifyResult::Invalid;
    if (matchEncoding(s, expected, dataLen) == Pkcs15Match::Match)
        return VerifyResult::Valid;
    BlockReading b;
    readRefusedBlock(s, key.getModulusBits(), false, false, data, dataLen, b, log);
    if (fault)
        *fault = b.fault;
    switch (b.fault) {
    case RsaSigFault::Padding: log.logError("PKCS v1.5 decoding failed"); break;
    case RsaSigFault::ContentLength:
        log.logError("Decoded length is incorrect.");
        log.logDataUint32("decodedLength", b.content.getSize());
        log.logDataUint32("originalLength", dataLen);
        log.logDataBufferHex("decodedData", b.content);
        log.logHex("origData", data, dataLen);
        break;
    case RsaSigFault::HashDiffers:
        log.logHex("originalData", data, dataLen);
        log.logDataBufferHex("decoded", b.content);
        log.logError("Decoded result does not match!");
        break;
    default: log.logError(kEncodingMismatch); break;
    }
    return VerifyResult::Invalid;
}

VerifyResult verifyPkcs1Digest(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen,
                               int hashId, const rsa_key &key, LogBase &log, RsaSigFault *fault)
{
    if (const VerifyResult r = presentInputs(sig, sigLen, hash, hashLen, log); r != VerifyResult::Valid)
        return r;
    DataBuffer expected;
    if (!expectedEncoding(hashId, hash, hashLen, key.getModulusBits(), expected, log))
        return VerifyResult::Error;
    if (fault)
        *fault = RsaSigFault::Exponentiation;
    if (!lengthIsModulus(sigLen, key, log))
        return VerifyResult::Invalid;
    DataBuffer s;
    if (!recoverBlock(sig, sigLen, key, kRsaPublic, s, log)) {
        log.logError("exptMod failed.");
        return VerifyResult::Invalid;
    }
    if (matchEncoding(s, expected, hashLen) == Pkcs15Match::Match)
        return VerifyResult::Valid;
    BlockReading b;
    const bool digestInfo = signsDigestInfo(hashId);
    readRefusedBlock(s, key.getModulusBits(), digestInfo, false, hash, hashLen, b, log);
    if (fault)
        *fault = b.fault;
    if (b.fault == RsaSigFault::Padding) {
        log.logError("PKCS v1.5 decoding failed.");
    } else if (b.fault == RsaSigFault::HashDiffers) {
        log.logError("Hashes do not match.");
        log.logDataUint32("hashLen", hashLen);
        orvane::StringBuffer xml;
        LogNull quiet(log);
        if (digestInfo && der_to_xml(b.content, false, true, xml, nullptr, quiet))
            log.logDataSb("signatureXml", xml);
        logOid("HashAlgorithmOid", b.oid, log);
    } else {
        logDigestInfoFault(b, log);
    }
    return VerifyResult::Invalid;
}

VerifyResult verifyHashSsh(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen,
                           const rsa_key &key, LogBase &log, int hashId)
{
    LogContextExitor ctx(log, "verifyHashSsh");
    const int id = hashId ? hashId : sshHashIdForLength(hashLen);
    if (id == kHashNone) {
        log.logError("Hash length does not match the hash algorithm");
        log.logDataUint32("hashLen", hashLen);
        return VerifyResult::Error;
    }
    return verifyPkcs1Digest(sig, sigLen, hash, hashLen, id, key, log);
}

VerifyResult verifyPssDigest(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen,
                             int hashId, int mgfHashId, int saltLen, const rsa_key &key, LogBase &log,
                             int minSaltLen)
{
    if (const VerifyResult r = presentInputs(sig, sigLen, hash, hashLen, log); r != VerifyResult::Valid)
        return r;
    const int mgf = mgfHashId ? mgfHashId : hashId;
    if (hashDigestStatus(hashId) != HashStatus::Ok || hashAlgorithmLength(hashId) != hashLen ||
        hashDigestStatus(mgf) != HashStatus::Ok || hashId == kHashNone) {
        log.logError("Hash algorithm does not match the hash length");
        return VerifyResult::Error;
    }
    if (!lengthIsModulus(sigLen, key, log))
        return VerifyResult::Invalid;
    DataBuffer em;
    if (!recoverBlock(sig, sigLen, key, kRsaPublic, em, log))
        return VerifyResult::Invalid;
    switch (pss_verify_one(hash, hashLen, hashId, em.getData(), em.getSize(), mgf, key.getModulusBits(), log,
                           saltLen, minSaltLen)) {
    case PssStatus::Match: return VerifyResult::Valid;
    case PssStatus::HashDiffers:
    case PssStatus::Malformed: return VerifyResult::Invalid;
    case PssStatus::BadParameters: break;
    }
    return VerifyResult::Error;
}

namespace {

// PSS branch of verifyHash: the block as recovered first, then once more from the signature
// with its bytes reversed when the block does not end in BC or is not well formed.
VerifyResult verifyHashPss(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen,
                           int hashId, int mgfHashId, const rsa_key &key, int which, bool quiet, bool &retryable,
                           DataBuffer &em, LogBase &log)
{
    if (em.lastByte() == 0xBC) {
        const VerifyResult r = pss_verify(hash, hashLen, hashId, em.getData(), em.getSize(), mgfHashId,
                                          key.getModulusBits(), log);
        if (r != VerifyResult::Error)
            return r;
    }
    if (quiet) {
        retryable = true;
        return VerifyResult::Invalid;
    }
    log.logInfo("Reversing signature bytes...");
    DataBuffer rev;
    rev.append(sig, sigLen);
    rev.reverseBytes();
    bool reversed = false;
    if (!recoverBlockTryReversed(rev.getData(), rev.getSize(), key, which, em, reversed, log))
        return VerifyResult::Invalid;
    if (em.lastByte() != 0xBC) {
        log.logError("Unexpected signature content (A)");
        log.logDataUint32("decodedSigLen", em.getSize());
        if (log.m_verbose)
            log.logDataBufferHex("decodedSig", em);
        return VerifyResult::Invalid;
    }
    const VerifyResult r =
        pss_verify(hash, hashLen, hashId, em.getData(), em.getSize(), mgfHashId, key.getModulusBits(), log);
    if (r == VerifyResult::Error) {
        log.logError("PSS decode failed");
        return VerifyResult::Invalid;
    }
    return r;
}

}  // namespace

VerifyResult verifyHash(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen,
                        int hashId, int padding, int mgfHashId, const rsa_key &key, int which, bool quiet,
                        bool &retryable, LogBase &log)
{
    LogContextExitor ctx(log, "verifyHash");
    retryable = false;
    if (log.m_verbose) {
        log.logData("keyType", which == 1 ? "Private" : "Public");
        log.logDataUint32("hashInSize", hashLen);
        log.logData("padding", padding == 1 ? "PKCS v1.5" : "PSS");
    }
    if (const VerifyResult r = presentInputs(sig, sigLen, hash, hashLen, log); r != VerifyResult::Valid)
        return r;
    if (padding != 1 && padding != 3) {
        log.logError("Invalid padding selector");
        return VerifyResult::Error;
    }
    DataBuffer expected;
    if (padding == 1 && !expectedEncoding(hashId, hash, hashLen, key.getModulusBits(), expected, log))
        return VerifyResult::Error;
    if (!lengthIsModulus(sigLen, key, log))
        return VerifyResult::Invalid;
    DataBuffer em;
    bool reversed = false;
    if (!recoverBlockTryReversed(sig, sigLen, key, which, em, reversed, log))
        return VerifyResult::Invalid;
    if (padding == 3)
        return verifyHashPss(sig, sigLen, hash, hashLen, hashId, mgfHashId, key, which, quiet, retryable, em, log);

    Pkcs15Match m = matchEncoding(em, expected, hashLen);
    if (m == Pkcs15Match::Match)
        return VerifyResult::Valid;
    const int bits = key.getModulusBits();
    const bool digestInfo = signsDigestInfo(hashId);
    BlockReading b;
    if (m == Pkcs15Match::EncodingDiffers) {
        if (quiet) {
            retryable = true;
            return VerifyResult::Invalid;
        }
        // A block whose type byte is in place is decoded first and retried reversed only when
        // its padding fails; one without is retried at once. The two retries' texts differ by
        // their final full stop.
        const unsigned char *p = em.getData();
        const bool typeByte = p[0] == 1 || (em.getSize() > 1 && p[1] == 1);
        bool retry = !reversed && !typeByte;
        if (reversed || typeByte) {
            readRefusedBlock(em, bits, digestInfo, true, hash, hashLen, b, log);
            if (b.fault == RsaSigFault::Padding) {
                if (reversed) {
                    log.logError("PKCS v1.5 decode failed");
                    return VerifyResult::Invalid;
                }
                retry = true;
            }
        }
        if (retry) {
            if (typeByte)
                log.logError("Retry with reversed bytes to handle CryptoAPI produced signatures. (2)");
            else if (log.m_verbose)
                log.logError("Retry with reversed bytes to handle CryptoAPI produced signatures. (1)");
            DataBuffer rev;
            rev.append(sig, sigLen);
            rev.reverseBytes();
            if (!recoverBlockTryReversed(rev.getData(), rev.getSize(), key, which, em, reversed, log)) {
                log.logError(typeByte ? "Modular exponentiation failed after reversing bytes"
                                      : "Modular exponentiation failed after reversing bytes.");
                return VerifyResult::Invalid;
            }
            if (matchEncoding(em, expected, hashLen) == Pkcs15Match::Match)
                return VerifyResult::Valid;
            readRefusedBlock(em, bits, digestInfo, true, hash, hashLen, b, log);
            if (b.fault == RsaSigFault::Padding) {
                log.logError(typeByte ? "PKCS v1.5 decoding failed after reversing bytes"
                                      : "PKCS v1.5 decoding failed after reversing bytes.");
                return VerifyResult::Invalid;
            }
        }
    } else {
        readRefusedBlock(em, bits, digestInfo, true, hash, hashLen, b, log);
    }
    if (log.m_verbose)
        logOid("HashOid", b.oid, log);
    if (b.fault == RsaSigFault::HashDiffers) {
        log.logHex("hash", hash, hashLen);
        if (!b.digest.empty())
            log.logHex("asnHash", b.digest.data(), static_cast<uint32_t>(b.digest.size()));
        log.logError("Hashes do not match!");
    } else {
        logDigestInfoFault(b, log);
    }
    return VerifyResult::Invalid;
}

VerifyResult verifyHashDefaults(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen,
                                int hashId, int padding, int mgfHashId, const rsa_key &key, int which, LogBase &log)
{
    bool retryable = false;
    return verifyHash(sig, sigLen, hash, hashLen, hashId, padding, mgfHashId, key, which, false, retryable, log);
}
