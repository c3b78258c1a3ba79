// Host-key signature checks through the one public-key interface. The negotiated algorithm
// decides everything: a server cannot pick a weaker digest or another key type by naming it in
// its blobs.
#include "net/ssh/SshHostKey.h"

#include <cstring>
#include <memory>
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
#include "pk/RsaKey.h"
#include "pk/SignatureKeys.h"
#include "pki/SshKeyBlob.h"
#include "pki/_ovPublicKey.h"

namespace {

using Bytes = std::span<const unsigned char>;

enum : uint32_t { kEd25519KeyBytes = 32, kEd25519SigBytes = 64, kDssSigBytes = 40, kMd5Bytes = 16 };

bool equals(Bytes b, const char *s) { return std::string_view((const char *)b.data(), b.size()) == s; }

struct AlgRules {
    const char *keyType;
    const char *curve;  // ECDSA: the blob's curve field
    const char *sigName;
    int hashId;
    uint32_t coordBytes;  // ECDSA: r and s width
};

bool rulesFor(SshHostKeyCode alg, AlgRules &r)
{
    switch (alg) {
    case kSshHostKeyRsa: r = {"ssh-rsa", nullptr, "ssh-rsa", kHashSha1, 0}; return true;
    case kSshHostKeyRsaSha256: r = {"ssh-rsa", nullptr, "rsa-sha2-256", kHashSha256, 0}; return true;
    case kSshHostKeyRsaSha512: r = {"ssh-rsa", nullptr, "rsa-sha2-512", kHashSha512, 0}; return true;
    case kSshHostKeyDss: r = {"ssh-dss", nullptr, "ssh-dss", kHashSha1, 0}; return true;
    case kSshHostKeyEcdsaP256:
        r = {"ecdsa-sha2-nistp256", "nistp256", "ecdsa-sha2-nistp256", kHashSha256, 32};
        return true;
    case kSshHostKeyEcdsaP384:
        r = {"ecdsa-sha2-nistp384", "nistp384", "ecdsa-sha2-nistp384", kHashSha384, 48};
        return true;
    case kSshHostKeyEcdsaP521:
        r = {"ecdsa-sha2-nistp521", "nistp521", "ecdsa-sha2-nistp521", kHashSha512, 66};
        return true;
    case kSshHostKeyEd25519: r = {"ssh-ed25519", nullptr, "ssh-ed25519", kHashNone, 0}; return true;
    default: return false;
    }
}

// The blob's key type (and curve) against the algorithm.
bool blobMatches(const AlgRules &r, Bytes blob)
{
    ByteCursor c(blob);
    Bytes type, curve;
    if (!sshReadString(c, type) || !equals(type, r.keyType))
        return false;
    return !r.curve || (sshReadString(c, curve) && equals(curve, r.curve));
}

// An mpint that must be non-negative and fit in width bytes, left-padded to width into out.
bool fixedWidth(ByteCursor &c, uint32_t width, unsigned char *out)
{
    Bytes v;
    if (!sshReadString(c, v) || v.empty() || (v[0] & 0x80))
        return false;
    size_t skip = 0;
    while (skip < v.size() && v[skip] == 0)
        ++skip;
    const size_t n = v.size() - skip;
    if (n > width)
        return false;
    std::memset(out, 0, width - n);
    if (n)
        std::memcpy(out + (width - n), v.data() + skip, n);
    return true;
}

// The signature blob in the raw form the key interface checks: RSA the PKCS#1 value (left-padded
// to the modulus length, as servers may drop leading zero bytes), DSA and ECDSA r || s, Ed25519
// R || S. False when its name is not the algorithm's or it is malformed.
bool rawSignature(const AlgRules &r, SshHostKeyCode alg, uint32_t rsaBytes, Bytes sigBlob,
                  std::vector<unsigned char> &raw, LogBase &log)
{
    ByteCursor c(sigBlob);
    Bytes name, sig;
    if (!sshReadString(c, name) || !sshReadString(c, sig) || !c.empty())
        return false;
    log.logData("alg", std::string((const char *)name.data(), name.size()).c_str());
    if (!equals(name, r.sigName)) {
        log.logError("The signature's algorithm is not the negotiated host-key algorithm.");
        return false;
    }
    switch (alg) {
    case kSshHostKeyRsa:
    case kSshHostKeyRsaSha256:
    case kSshHostKeyRsaSha512:
        if (sig.empty() || sig.size() > rsaBytes)
            return false;
        raw.assign(rsaBytes - sig.size(), 0);
        raw.insert(raw.end(), sig.begin(), sig.end());
        return true;
    case kSshHostKeyDss:
        if (sig.size() != kDssSigBytes)
            return false;
        raw.assign(sig.begin(), sig.end());
        return true;
    case kSshHostKeyEd25519:
        if (sig.size() != kEd25519SigBytes)
            return false;
        raw.assign(sig.begin(), sig.end());
        return true;
    default: {
        ByteCursor rs(sig);
        raw.assign(2 * r.coordBytes, 0);
        return fixedWidth(rs, r.coordBytes, raw.data()) && fixedWidth(rs, r.coordBytes, raw.data() + r.coordBytes) &&
               rs.empty();
    }
    }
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
    const char *hostKeyAlg, *parseFailed, *success, *sessionLine, *failure;
};

Messages messagesFor(SshHostKeyCode alg)
{
    switch (alg) {
    case kSshHostKeyDss:
        return {"ssh-dss", "Failed to parse DSS host key", "DSS host key signature verification success",
                "DSS host key signature verified", "DSS host key signature verification failure"};
    case kSshHostKeyEcdsaP256:
    case kSshHostKeyEcdsaP384:
    case kSshHostKeyEcdsaP521:
        return {sshHostKeyByCode(alg)->name, "Failed to parse ECDSA host key",
                "ECDSA host key signature verification success", "ECDSA host key signature verified",
                "ECDSA host key signature verification failure"};
    case kSshHostKeyEd25519:
        return {"ssh-ed25519", "Failed to parse ED25519 host key", "ED25519 host key signature verification success",
                "ED25519 host key signature verified", "ED25519 host key signature verification failure"};
    default:
        return {"ssh-rsa", "Failed to parse RSA host key", "RSA host key signature verification success.",
                "RSA host key signature verified", "RSA host key signature verification failure."};
    }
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
    const Messages msg = messagesFor(alg);
    log.logData("hostKeyAlg", msg.hostKeyAlg);
    if (!blobMatches(rules, hostKeyBlob)) {
        log.logError(msg.parseFailed);
        log.logError("The host key is not of the negotiated algorithm.");
        return false;
    }

    _ovPublicKey container;
    DataBuffer blob;
    blob.append(hostKeyBlob.data(), (uint32_t)hostKeyBlob.size());
    std::unique_ptr<PublicKey> key;
    if (puttyKeyBlobsToKey(blob, nullptr, container, log))
        key = container.toPublicKey(log);
    if (!key) {
        log.logError(msg.parseFailed);
        return false;
    }
    if (rsa_key *rsa = container.getRsaKey())
        rsa->sshKeyFingerprintLine(fingerprintText);
    else if (dsa_key *dsa = container.getDsaKey())
        dsa->sshKeyFingerprintLine(fingerprintText);
    else if (_ovEccKey *ecc = container.getEccKey())
        ecc->sshKeyFingerprintLine(fingerprintText, log);
    log.logDataUint32("hostKeyNumBits", (uint32_t)key->bits());

    uint32_t rsaBytes = 0;
    if (const rsa_key *rsa = container.getRsaKey())
        rsaBytes = rsa->modulusBytes();
    std::vector<unsigned char> raw;
    VerifyResult result = VerifyResult::Invalid;
    if (rawSignature(rules, alg, rsaBytes, sigBlob, raw, log)) {
        SigParams params;
        params.hashId = rules.hashId;
        params.padding = SigPadding::Pkcs1v15;
        params.format = SigFormat::RawRS;
        result = key->verifyMessage(params, h, raw, log);
    }
    if (result != VerifyResult::Valid) {
        log.logError(msg.failure);
        return false;
    }
    if (alg == kSshHostKeyEd25519) {
        LogContextExitor fp(log, "ed25519HostKeyFingerprint");
        fingerprintText.clear();
        fingerprintText.append("ssh-ed25519 256 ");
        appendMd5Hex(hostKeyBlob, fingerprintText);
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
