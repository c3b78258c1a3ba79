// User authentication messages. The signature of a public-key request is made through the one
// private-key interface; its SSH form (RSA PKCS#1, DSA r || s, ECDSA mpint r and s, Ed25519
// R || S) is written here.
#include "net/ssh/SshUserAuth.h"

#include <memory>

#include "crypto/hash/HashRegistry.h"
#include "foundation/ByteBuilder.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "net/ssh/SshWire.h"
#include "pk/DsaKey.h"
#include "pk/EccKey.h"
#include "pk/RsaKey.h"
#include "pk/SignatureKeys.h"
#include "pki/Ed25519Key.h"
#include "pki/_ovPublicKey.h"

namespace {

using Bytes = std::span<const unsigned char>;

constexpr const char *kUserAuthService = "ssh-userauth";
constexpr const char *kConnectionService = "ssh-connection";
enum : uint32_t { kMaxBannerBytes = 65000 };

bool readString(ByteCursor &c, std::string &out, uint32_t limit)
{
    std::span<const unsigned char> s;
    if (!sshReadString(c, s, limit))
        return false;
    out.assign((const char *)s.data(), s.size());
    return true;
}

// The signature algorithm name and the signing parameters for a key.
bool signingFor(_ovPublicKey &key, int rsaVariant, std::string &alg, SigParams &params)
{
    params.padding = SigPadding::Pkcs1v15;
    params.format = SigFormat::RawRS;
    if (key.isRsa()) {
        alg = rsaVariant == 3 ? "rsa-sha2-512" : rsaVariant == 2 ? "rsa-sha2-256" : "ssh-rsa";
        params.hashId = rsaVariant == 3 ? kHashSha512 : rsaVariant == 2 ? kHashSha256 : kHashSha1;
        return true;
    }
    if (key.isDsa()) {
        alg = "ssh-dss";
        params.hashId = kHashSha1;
        return true;
    }
    if (key.isEd25519()) {
        alg = "ssh-ed25519";
        params.hashId = kHashNone;
        return true;
    }
    if (const _ovEccKey *ecc = key.getEccKey()) {
        const char *curve = sshCurveName(ecc->getCurve());
        if (!curve)
            return false;
        alg = std::string("ecdsa-sha2-") + curve;
        const uint32_t size = ecc->getCurve().byteSize;
        params.hashId = size > 48 ? kHashSha512 : size > 32 ? kHashSha384 : kHashSha256;
        return true;
    }
    return false;
}

}  // namespace

bool sshPublicKeyBlob(_ovPublicKey &key, DataBuffer &out, LogBase &log)
{
    out.clear();
    if (rsa_key *rsa = key.getRsaKey()) {
        ByteBuilder b(out);
        sshPutString(b, "ssh-rsa");
        return b.ok() && appendSshMpInt(rsa->publicExponent(), out) && appendSshMpInt(rsa->modulus(), out);
    }
    if (dsa_key *dsa = key.getDsaKey())
        return dsa->toSshDssBlob(out);
    if (_ovEccKey *ecc = key.getEccKey())
        return toSshPublicKeyBlob(*ecc, out, log);
    if (_ovEd25519 *ed = key.getEd25519Key()) {
        if (ed->publicKey().getSize() != 32)
            return false;
        ByteBuilder b(out);
        sshPutString(b, "ssh-ed25519");
        sshPutString(b, ed->publicKey());
        return b.ok();
    }
    log.logError("No key to authenticate with.");
    return false;
}

SshUserAuth::~SshUserAuth() = default;

bool SshUserAuth::serviceRequest(DataBuffer &out)
{
    out.clear();
    ByteBuilder b(out);
    b.u8(kSshMsgServiceRequest);
    sshPutString(b, kUserAuthService);
    return b.ok();
}

bool SshUserAuth::isServiceAccept(Bytes payload)
{
    ByteCursor c(payload);
    uint8_t type = 0;
    std::string name;
    return c.u8(type) && type == kSshMsgServiceAccept && readString(c, name, kMaxBannerBytes) &&
           name == kUserAuthService;
}

bool SshUserAuth::passwordRequest(const std::string &user, std::span<const char> password, DataBuffer &out,
                                  LogBase &log)
{
    LogContextExitor ctx(log, "passwordAuth");
    out.secureClear();
    out.m_secure = 1;
    log.logData("login", user.c_str());
    log.logDataUint32("passwordLength", (uint32_t)password.size());
    ByteBuilder b(out);
    b.u8(kSshMsgUserauthRequest);
    sshPutString(b, user);
    sshPutString(b, kConnectionService);
    sshPutString(b, "password");
    b.u8(0);
    sshPutString(b, std::string_view(password.data(), password.size()));
    return b.ok();
}

bool SshUserAuth::publicKeyRequest(const std::string &user, _ovPublicKey &key, int rsaVariant, Bytes sessionId,
                                   DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "publicKeyAuth");
    out.clear();
    std::string alg;
    SigParams params;
    DataBuffer blob;
    if (!key.isPrivateKey() || !signingFor(key, rsaVariant, alg, params) || !sshPublicKeyBlob(key, blob, log)) {
        log.logError("The key cannot sign a public-key authentication.");
        return false;
    }
    log.logData("login", user.c_str());
    log.logData("alg", alg.c_str());
    std::unique_ptr<PrivateKey> signer = key.toPrivateKey(log);
    if (!signer)
        return false;

    ByteBuilder req(out);
    req.u8(kSshMsgUserauthRequest);
    sshPutString(req, user);
    sshPutString(req, kConnectionService);
    sshPutString(req, "publickey");
    req.u8(1);
    sshPutString(req, alg);
    sshPutString(req, blob);
    if (!req.ok())
        return false;

    // The signed data: string session identifier, then the request so far.
    DataBuffer toSign;
    ByteBuilder s(toSign);
    sshPutString(s, Bytes(sessionId.data(), sessionId.size()));
    s.bytes(out.getData(), out.getSize());
    DataBuffer raw;
    if (!s.ok() || !signer->signMessage(params, Bytes(toSign.getData(), toSign.getSize()), raw, log)) {
        log.logError("Failed to sign the authentication request.");
        return false;
    }
    DataBuffer sig;
    ByteBuilder sb(sig);
    sshPutString(sb, alg);
    const ByteBuilder::Mark inner = sb.open(LengthPrefix::U32);
    if (key.isEcc()) {
        const uint32_t half = raw.getSize() / 2;
        sshPutMpInt(sb, Bytes(raw.getData(), half));
        sshPutMpInt(sb, Bytes(raw.getData() + half, half));
    } else {
        sb.bytes(raw.getData(), raw.getSize());
    }
    sb.close(inner);
    sshPutString(req, sig);
    return sb.ok() && req.ok();
}

bool SshUserAuth::parseExtInfo(Bytes payload, std::string &serverSigAlgs, bool &found)
{
    found = false;
    ByteCursor c(payload);
    uint8_t type = 0;
    uint32_t count = 0;
    if (!c.u8(type) || type != kSshMsgExtInfo || !c.u32be(count))
        return false;
    // Each extension takes at least 8 bytes, so a large count ends at the payload's end.
    std::span<const unsigned char> sigAlgs;
    bool seen = false;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        std::span<const unsigned char> value;
        if (!readString(c, name, kMaxBannerBytes) || !sshReadString(c, value, kMaxBannerBytes))
            return false;
        if (name == "server-sig-algs") {
            sigAlgs = value;
            seen = true;
        }
    }
    if (!c.empty())
        return false;
    // Nothing is reported from a message that is refused.
    if (seen)
        serverSigAlgs.assign((const char *)sigAlgs.data(), sigAlgs.size());
    found = seen;
    return true;
}

SshAuthStatus SshUserAuth::onMessage(Bytes payload, LogBase &log)
{
    ByteCursor c(payload);
    uint8_t type = 0;
    if (!c.u8(type))
        return SshAuthStatus::Error;
    switch (type) {
    case kSshMsgUserauthSuccess: log.logInfo("SSH user authentication succeeded."); return SshAuthStatus::Success;
    case kSshMsgUserauthFailure: {
        uint8_t partial = 0;
        if (!readString(c, m_methods, kMaxBannerBytes) || !c.u8(partial))
            return SshAuthStatus::Error;
        m_partial = partial != 0;
        log.logError("SSH user authentication failed.");
        log.logData("authMethodsLeft", m_methods.c_str());
        return SshAuthStatus::Failure;
    }
    case kSshMsgUserauthBanner: {
        std::string text;
        if (!readString(c, text, kMaxBannerBytes))
            return SshAuthStatus::Error;
        m_banner += text;
        return SshAuthStatus::Banner;
    }
    default:
        log.logError("Unexpected message during user authentication.");
        log.logDataUint32("msgType", type);
        return SshAuthStatus::Error;
    }
}
