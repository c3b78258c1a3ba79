// Host-key signature checks. The negotiated algorithm decides everything: the blob's key type and
// curve, the signature's name and so its digest all have to be that algorithm's, so a server
// cannot pick a weaker digest or another key type by naming it in its blobs.
#include "net/ssh/SshHostKey.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "crypto/hash/HashRegistry.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "net/ssh/SshWire.h"
#include "pk/DsaKey.h"
#include "pk/EccKey.h"
#include "pk/Ecdsa.h"
#include "pk/Ed25519.h"
#include "pk/RsaKey.h"
#include "pk/RsaVerify.h"
#include "pk/mp_int.h"
#include "pki/SshKeyBlob.h"

namespace {

using Bytes = std::span<const unsigned char>;

enum : uint32_t { kEd25519KeyBytes = 32, kEd25519SigBytes = 64, kMd5Bytes = 16, kMaxDigestBytes = 64 };

// Coordinate sizes that select the ECDSA digest.
enum : uint32_t { kP384CoordBytes = 48, kP521CoordBytes = 66 };

constexpr const char *kWrongKeyType = "The host key is not of the negotiated algorithm.";
constexpr const char *kWrongSigName = "The signature's algorithm is not the negotiated host-key algorithm.";

bool equals(Bytes b, const char *s) { return std::string_view((const char *)b.data(), b.size()) == s; }

// A field the negotiated algorithm fixes; another value is refused with refusal.
bool negotiated(Bytes got, const char *want, const char *refusal, LogBase &log)
{
    if (equals(got, want))
        return true;
    log.logError(refusal);
    return false;
}

void logText(LogBase &log, const char *name, Bytes b)
{
    orvane::StringBuffer sb;
    sb.appendN(b.data(), (uint32_t)b.size());
    log.logDataSb(name, sb);
}

struct AlgRules {
    const char *keyType;
    const char *curve;  // ECDSA: the blob's curve field
    const char *sigName;
    int hashId;
};

bool rulesFor(SshHostKeyCode alg, AlgRules &r)
{
    switch (alg) {
    case kSshHostKeyRsa: r = {"ssh-rsa", nullptr, "ssh-rsa", kHashSha1}; return true;
    case kSshHostKeyRsaSha256: r = {"ssh-rsa", nullptr, "rsa-sha2-256", kHashSha256}; return true;
    case kSshHostKeyRsaSha512: r = {"ssh-rsa", nullptr, "rsa-sha2-512", kHashSha512}; return true;
    case kSshHostKeyDss: r = {"ssh-dss", nullptr, "ssh-dss", kHashSha1}; return true;
    case kSshHostKeyEcdsaP256: r = {"ecdsa-sha2-nistp256", "nistp256", "ecdsa-sha2-nistp256", kHashSha256}; return true;
    case kSshHostKeyEcdsaP384: r = {"ecdsa-sha2-nistp384", "nistp384", "ecdsa-sha2-nistp384", kHashSha384}; return true;
    case kSshHostKeyEcdsaP521: r = {"ecdsa-sha2-nistp521", "nistp521", "ecdsa-sha2-nistp521", kHashSha512}; return true;
    case kSshHostKeyEd25519: r = {"ssh-ed25519", nullptr, "ssh-ed25519", kHashNone}; return true;
    default: return false;
    }
}

// A non-negative mpint's magnitude; no key number or signature half is negative.
bool readMpInt(ByteCursor &c, Bytes &out)
{
    return sshReadString(c, out, kSshMaxBinaryField) && !(!out.empty() && (out[0] & 0x80));
}

// The signature blob: string name, string signature, nothing after.
bool readSigBlob(Bytes sigBlob, Bytes &name, Bytes &sig)
{
    ByteCursor c(sigBlob);
    return sshReadString(c, name, kSshMaxTextField) && sshReadString(c, sig, kSshMaxBinaryField) && c.empty();
}

// The signature of a signature blob whose name, logged as "alg", is the negotiated one.
bool negotiatedSignature(Bytes sigBlob, const AlgRules &rules, Bytes &sig, LogBase &log)
{
    Bytes name;
    if (!readSigBlob(sigBlob, name, sig))
        return false;
    logText(log, "alg", name);
    return negotiated(name, rules.sigName, kWrongSigName, log);
}

// ---- Decoding ----

bool parseRsaHostKey(Bytes blob, const AlgRules &rules, rsa_key &key, LogBase &log)
{
    ByteCursor c(blob);
    Bytes type, e, n;
    if (!sshReadString(c, type, kSshMaxTextField) || !readMpInt(c, e) || !readMpInt(c, n))
        return false;
    if (!negotiated(type, rules.keyType, kWrongKeyType, log))
        return false;
    mp_int me, mn;
    return me.loadUnsignedBytes(e.data(), (uint32_t)e.size()) && mn.loadUnsignedBytes(n.data(), (uint32_t)n.size()) &&
           key.loadPublicNumbers(mn, me, log);
}

bool parseDssHostKey(Bytes blob, const AlgRules &rules, dsa_key &key, LogBase &log)
{
    if (blob.empty()) {
        log.logError("DSS key is 0-length");
        return false;
    }
    ByteCursor c(blob);
    Bytes type;
    if (!sshReadString(c, type, kSshMaxTextField)) {
        log.logError("Failed to decode DSS key from binary string.");
        return false;
    }
    if (!negotiated(type, rules.keyType, kWrongKeyType, log))
        return false;
    Bytes v[4];
    for (Bytes &part : v) {
        if (!readMpInt(c, part)) {
            log.logError("Failed to get DSS key component values.");
            return false;
        }
    }
    if (log.m_verbose) {
        const char *names[4] = {"pNumBits", "qNumBits", "gNumBits", "yNumBits"};
        for (int i = 0; i < 4; ++i)
            log.logDataUint32(names[i], (uint32_t)v[i].size() * 8);
    }
    // Only numbers a check can use make a key: their ranges and sizes are checked here.
    if (!key.loadSshDssBlob(blob, log) || !key.checkParameters(false, log)) {
        log.logError("Failed to convert DSS key component values.");
        return false;
    }
    return true;
}

bool parseEcdsaHostKey(Bytes blob, const AlgRules &rules, _ovEccKey &key, LogBase &log)
{
    if (blob.empty()) {
        log.logError("ECC key is 0-length");
        return false;
    }
    ByteCursor c(blob);
    Bytes type, curve, point;
    if (!sshReadString(c, type, kSshMaxTextField)) {
        log.logError("Failed to decode ECC key from binary string.");
        return false;
    }
    logText(log, "hostKeyAlg", type);
    if (!sshReadString(c, curve, kSshMaxTextField))
        return false;
    logText(log, "curveName", curve);
    if (!negotiated(type, rules.keyType, kWrongKeyType, log) || !negotiated(curve, rules.curve, kWrongKeyType, log))
        return false;
    if (!sshReadString(c, point, kSshMaxBinaryField) || point.empty())
        return false;
    return key.loadSshPubKey(rules.keyType, point.data(), (uint32_t)point.size(), log);
}

// ---- Signatures ----

bool rsaHostKeyVerify(const rsa_key &key, const AlgRules &rules, Bytes sigBlob, Bytes h, LogBase &log)
{
    LogContextExitor ctx(log, "rsaHostKeyVerify");
    Bytes sig;
    if (!negotiatedSignature(sigBlob, rules, sig, log) || sig.empty())
        return false;
    if (log.m_verbose)
        log.logDataUint32("hostKeyNumBits", (uint32_t)key.getModulusBits());
    // Servers may drop the signature's leading zero bytes; the check wants the modulus length.
    const uint32_t k = key.modulusBytes();
    if (sig.size() > k)
        return false;
    std::vector<unsigned char> padded(k - sig.size(), 0);
    padded.insert(padded.end(), sig.begin(), sig.end());
    unsigned char digest[kMaxDigestBytes];
    hashBytes(h.data(), (uint32_t)h.size(), rules.hashId, digest);
    return verifyHashSsh(padded.data(), k, digest, hashAlgorithmLength(rules.hashId), key, log, rules.hashId) ==
           VerifyResult::Valid;
}

bool dssHostKeyVerify(const dsa_key &key, const AlgRules &rules, Bytes sigBlob, Bytes h, LogBase &log)
{
    Bytes sig;
    if (!negotiatedSignature(sigBlob, rules, sig, log))
        return false;
    return dssVerifySig(key, sig, false, h, log) == VerifyResult::Valid;
}

// One half of an ECDSA signature: the sign byte of a value one byte wider than a coordinate is
// dropped; any wider value, or a non-zero extra byte, is not a signature half.
bool signatureHalf(ByteCursor &c, uint32_t coordBytes, const char *lenName, mp_int &out, LogBase &log)
{
    Bytes v;
    if (!readMpInt(c, v))
        return false;
    if (log.m_verbose)
        log.logDataUint32(lenName, (uint32_t)v.size());
    if (v.empty())
        return false;
    if (v.size() == coordBytes + 1 && v[0] == 0)
        v = v.subspan(1);
    return v.size() <= coordBytes && out.loadUnsignedBytes(v.data(), (uint32_t)v.size());
}

bool eccVerifySig(const _ovEccKey &key, const AlgRules &rules, Bytes sigBlob, Bytes h, LogBase &log)
{
    LogContextExitor ctx(log, "eccVerifySig");
    Bytes sig;
    if (!negotiatedSignature(sigBlob, rules, sig, log))
        return false;
    const uint32_t coord = key.getCurve().byteSize;
    ByteCursor c(sig);
    mp_int r, s;
    if (!signatureHalf(c, coord, "r_len", r, log) || !signatureHalf(c, coord, "s_len", s, log) || !c.empty())
        return false;
    const int hashId = coord == kP384CoordBytes ? kHashSha384 : coord == kP521CoordBytes ? kHashSha512 : kHashSha256;
    unsigned char digest[kMaxDigestBytes];
    hashBytes(h.data(), (uint32_t)h.size(), hashId, digest);
    const VerifyResult result = eccVerifyRS(key, r, s, digest, hashAlgorithmLength(hashId), log);
    if (result == VerifyResult::Error) {
        log.logError("Failed to verify ECDSA signature hash.");
        return false;
    }
    log.logDataBool("ecdsaSigValid", result == VerifyResult::Valid);
    return result == VerifyResult::Valid;
}

bool ed25519VerifyHostKey(const AlgRules &rules, Bytes hostKeyBlob, Bytes sigBlob, Bytes h, LogBase &log)
{
    LogContextExitor ctx(log, "ed25519VerifyHostKey");
    ByteCursor c(hostKeyBlob);
    Bytes type, pub, name, sig;
    if (!sshReadString(c, type, kSshMaxTextField))
        return false;
    logText(log, "keyType", type);
    if (!negotiated(type, rules.keyType, kWrongKeyType, log))
        return false;
    if (!sshReadString(c, pub, kSshMaxBinaryField))
        return false;
    log.logDataUint32("keyLen", (uint32_t)pub.size());
    if (!readSigBlob(sigBlob, name, sig))
        return false;
    logText(log, "sigName", name);
    log.logDataUint32("sigLen", (uint32_t)sig.size());
    if (!negotiated(name, rules.sigName, kWrongSigName, log))
        return false;
    if (sig.size() != kEd25519SigBytes || pub.size() != kEd25519KeyBytes)
        return false;
    const DataBuffer noPrefix;
    if (!ed25519Verify(sig.data(), h.data(), h.size(), pub.data(), noPrefix, false, log)) {
        log.logError("ed25519 host key failed to verify.");
        return false;
    }
    return true;
}

void appendMd5Hex(Bytes blob, orvane::StringBuffer &out)
{
    unsigned char md5[kMd5Bytes];
    hashBytes(blob.data(), (uint32_t)blob.size(), kHashMd5, md5);
    for (uint32_t i = 0; i < kMd5Bytes; ++i) {
        if (i)
            out.appendChar(':');
        out.appendHexValue(md5[i], true, 2);
    }
}

struct Messages {
    const char *parseFailed, *success, *sessionLine, *failure;
};

Messages messagesFor(SshHostKeyCode alg)
{
    switch (alg) {
    case kSshHostKeyDss:
        return {"Failed to parse DSS host key", "DSS host key signature verification success",
                "DSS host key signature verified", "DSS host key signature verification failure"};
    case kSshHostKeyEcdsaP256:
    case kSshHostKeyEcdsaP384:
    case kSshHostKeyEcdsaP521:
        return {"Failed to parse ECDSA host key", "ECDSA host key signature verification success",
                "ECDSA host key signature verified", "ECDSA host key signature verification failure"};
    case kSshHostKeyEd25519:
        return {nullptr, "ED25519 host key signature verification success", "ED25519 host key signature verified",
                "ED25519 host key signature verification failure"};
    default:
        return {"Failed to parse RSA host key", "RSA host key signature verification success.",
                "RSA host key signature verified", "RSA host key signature verification failure."};
    }
}

// Decodes the key (recording its fingerprint) and checks the signature; false with the
// algorithm's parse message when the key does not decode.
bool decodeAndVerify(SshHostKeyCode alg, const AlgRules &rules, const Messages &msg, Bytes hostKeyBlob,
                     Bytes sigBlob, Bytes h, orvane::StringBuffer &fingerprintText, LogBase &log, bool &verified)
{
    verified = false;
    switch (alg) {
    case kSshHostKeyDss: {
        dsa_key key;
        if (!parseDssHostKey(hostKeyBlob, rules, key, log))
            break;
        key.sshKeyFingerprintLine(fingerprintText);
        verified = dssHostKeyVerify(key, rules, sigBlob, h, log);
        return true;
    }
    case kSshHostKeyEcdsaP256:
    case kSshHostKeyEcdsaP384:
    case kSshHostKeyEcdsaP521: {
        _ovEccKey key;
        if (!parseEcdsaHostKey(hostKeyBlob, rules, key, log))
            break;
        key.sshKeyFingerprintLine(fingerprintText, log);
        verified = eccVerifySig(key, rules, sigBlob, h, log);
        return true;
    }
    case kSshHostKeyEd25519:
        log.logInfo("SSH_HOSTKEY_ED25519 ...");
        log.logHex("m_hostKey", hostKeyBlob.data(), (uint32_t)hostKeyBlob.size());
        log.logHex("m_sigH", sigBlob.data(), (uint32_t)sigBlob.size());
        verified = ed25519VerifyHostKey(rules, hostKeyBlob, sigBlob, h, log);
        if (verified) {
            LogContextExitor fp(log, "ed25519HostKeyFingerprint");
            fingerprintText.clear();
            fingerprintText.append("ssh-ed25519 256 ");
            appendMd5Hex(hostKeyBlob, fingerprintText);
        }
        return true;
    default: {
        rsa_key key;
        if (!parseRsaHostKey(hostKeyBlob, rules, key, log))
            break;
        key.sshKeyFingerprintLine(fingerprintText);
        verified = rsaHostKeyVerify(key, rules, sigBlob, h, log);
        return true;
    }
    }
    log.logError(msg.parseFailed);
    return false;
}

}  // namespace

const char *sshHostKeyKeyType(SshHostKeyCode alg)
{
    AlgRules r;
    return rulesFor(alg, r) ? r.keyType : nullptr;
}

bool sshVerifyHostKey(SshHostKeyCode alg, Bytes hostKeyBlob, Bytes sigBlob, Bytes h,
                      orvane::StringBuffer &fingerprintText, orvane::StringBuffer *sessionLog, LogBase &log)
{
    LogContextExitor ctx(log, "verifyHostKey");
    AlgRules rules;
    if (!rulesFor(alg, rules)) {
        log.logError("Unsupported host key algorithm.");
        return false;
    }
    log.logData("hostKeyAlg", rules.keyType);
    const Messages msg = messagesFor(alg);
    bool verified = false;
    if (!decodeAndVerify(alg, rules, msg, hostKeyBlob, sigBlob, h, fingerprintText, log, verified))
        return false;
    if (!verified) {
        log.logError(msg.failure);
        return false;
    }
    if (log.m_verbose)
        log.logInfo(msg.success);
    if (sessionLog) {
        sessionLog->append("TRAN* ");
        sessionLog->append(msg.sessionLine);
        sessionLog->append("\r\n");
    }
    return true;
}

std::string sshFingerprint(Bytes keyBlob, SshFingerprintHash hash)
{
    orvane::StringBuffer out;
    if (hash == SshFingerprintHash::Md5) {
        out.append("MD5:");
        appendMd5Hex(keyBlob, out);
    } else {
        unsigned char sha[32];
        hashBytes(keyBlob.data(), (uint32_t)keyBlob.size(), kHashSha256, sha);
        out.append("SHA256:");
        out.appendBase64(sha, sizeof sha);
        while (out.length() && out.getString()[out.length() - 1] == '=')
            out.shorten(1);
    }
    return std::string(out.getString(), out.length());
}
