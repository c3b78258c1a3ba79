// The client's share of a TLS 1.2-and-older key agreement: the ServerKeyExchange signature
// check against the server certificate's key, the RSA, DHE and ECDHE ClientKeyExchange
// builders (each leaves the premaster secret in the engine) and the message on the wire.
#include <cstring>

#include "crypto/hash/HashRegistry.h"
#include "crypto/random/RandomSource.h"
#include "foundation/ByteBuilder.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "net/_clsTcp.h"
#include "net/SocketParams.h"
#include "pk/EccKey.h"
#include "pk/Ecdsa.h"
#include "pk/OrvaneBignum.h"
#include "pk/OrvaneDh.h"
#include "pk/RsaKey.h"
#include "pk/RsaOps.h"
#include "pk/X25519.h"
#include "pki/OrvaneX509.h"
#include "pki/_ovPublicKey.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsKeySchedule12.h"
#include "tls/TlsLog.h"
#include "tls/TlsProtocol.h"

using namespace tls;

namespace {

enum : uint32_t {
    kPreMasterLength = 48,
    kSha1Length = 20,
    kMinDhPrimeBits = 1024,  // smaller groups are breakable: refused whatever the server signs
};

enum : uint32_t {
    kSigByteRsa = 1,
    kSigByteDsa = 2,
    kSigByteEcdsa = 3,
};

int digestOfHashByte(uint32_t hashByte, uint32_t sigByte)
{
    switch (hashByte) {
    case kHashByteNone: return kHashNone;
    case kHashByteMd5: return kHashMd5;
    case kHashByteSha1: return kHashSha1;
    case kHashByteSha256: return kHashSha256;
    case kHashByteSha384: return kHashSha384;
    case kHashByteSha512: return kHashSha512;
    case kHashByteIntrinsic:
        if (sigByte == 5 || sigByte == 10)
            return kHashSha384;
        if (sigByte == 6 || sigByte == 11)
            return kHashSha512;
        return kHashSha256;
    default: return kHashSha256;
    }
}

const char *namedCurveName(uint32_t id)
{
    static const char *const kNames[] = {
        nullptr,     "sect163k1", "sect163r1", "sect163r2", "sect193r1", "sect193r2", "sect233k1",
        "sect233r1", "sect239k1", "sect283k1", "sect283r1", "sect409k1", "sect409r1", "sect571k1",
        "sect571r1", "secp160k1", "secp160r1", "secp160r2", "secp192k1", "secp192r1", "secp224k1",
        "secp224r1", "secp256k1", "secp256r1", "secp384r1", "secp521r1"};
    return id < sizeof kNames / sizeof kNames[0] ? kNames[id] : nullptr;
}

}  // namespace

bool TlsProtocol::certPublicKeyDer(const DataBuffer &certDer, DataBuffer &out, LogBase &log)
{
    out.clear();
    OrvaneX509 *cert = OrvaneX509::createNew();
    bool ok = cert && cert->loadX509Der(certDer, log);
    if (ok) {
        const DerBytes spki = cert->spkiDer();
        ok = out.append(spki.data(), static_cast<uint32_t>(spki.size()));
    }
    if (cert)
        cert->decRefCount();
    return ok;
}

bool TlsProtocol::getServerCertPublicKey(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "getServerCertPublicKey");
    out.clear();
    if (!m_serverCerts) {
        log.logError("No server certificate.");
        return false;
    }
    const DataBuffer *der = m_serverCerts->certDerAt(0);
    if (!der) {
        log.logError("Certificate not available in TlsCertificates object.");
        log.logError("Failed to get server certificate at index 0.");
        log.logDataUint32("numServerCertsReceived", m_serverCerts->numCerts());
        return false;
    }
    if (!certPublicKeyDer(*der, out, log)) {
        log.logError("Failed to get public key from certificate.");
        return false;
    }
    return true;
}

const DataBuffer *TlsProtocol::getServerRandom(LogBase &log) const
{
    if (!m_serverHello) {
        log.logError("ServerHello is missing.");
        return nullptr;
    }
    if (m_serverHello->m_random.getSize() != kTlsRandomLength) {
        log.logError("Server random is not 32 bytes.");
        log.logDataUint32("serverRandomSize", m_serverHello->m_random.getSize());
        return nullptr;
    }
    return &m_serverHello->m_random;
}

bool TlsProtocol::verifyServerKeyExchange(LogBase &log)
{
    LogContextExitor ctx(log, "verifyServerKeyExchange");
    if (!m_clientHello) {
        log.logError("No client hello.");
        return false;
    }
    if (!m_serverHello) {
        log.logError("No server hello.");
        return false;
    }
    if (!m_serverKeyExchange) {
        log.logError("No server key exchange.");
        return false;
    }
    DataBuffer spki;
    if (!getServerCertPublicKey(spki, log)) {
        log.logError("Failed to get the server cert's public key.");
        return false;
    }
    _ovPublicKey key;
    if (!key.loadAnyDer(spki, log)) {
        log.logError("Invalid public key DER.");
        return false;
    }
    const TlsServerKeyExchange &ske = *m_serverKeyExchange;
    const bool tls12 = m_minor >= kMinorTls12;
    uint32_t kind;
    if (tls12 && ske.m_signAlg != 0)
        kind = ske.m_hashAlg == kHashByteIntrinsic ? kSigByteRsa : ske.m_signAlg;
    else
        kind = key.isRsa() ? kSigByteRsa : key.isEcc() ? kSigByteEcdsa : kSigByteDsa;

    // TLS 1.2 names its digest; "none" would leave the parameters unsigned.
    if (tls12 && ske.m_hashAlg == kHashByteNone) {
        log.logError("The ServerKeyExchange names no hash algorithm.");
        return false;
    }
    const int hashId = tls12 ? digestOfHashByte(ske.m_hashAlg, ske.m_signAlg) : kHashSslShaMd5;
    DataBuffer digest;
    if (!composeVerifyData(tls12 ? hashId : kHashSha1, digest, log))
        return false;

    SigParams sp;
    sp.hashId = hashId;
    std::span<const unsigned char> d(digest.getData(), digest.getSize());
    // TLS 1.0 and 1.1 sign MD5 || SHA-1 with RSA, but only the SHA-1 part with DSA and ECDSA.
    if (!tls12 && kind != kSigByteRsa && digest.getSize() >= kSha1Length) {
        sp.hashId = kHashSha1;
        d = d.subspan(digest.getSize() - kSha1Length);
    }
    switch (kind) {
    case kSigByteRsa:
        if (!key.isRsa()) {
            log.logError("Unable to parse RSA public key.");
            return false;
        }
        if (!m_settings || !m_settings->checkRsaKeySize((uint32_t)key.getKeySizeBits(), log))
            return false;
        if (tls12 && ske.m_hashAlg == kHashByteIntrinsic)
            sp.padding = SigPadding::Pss;
        break;
    case kSigByteDsa:
        if (log.m_verbose)
            log.logInfo(tls12 ? "bSelectable DSA..." : "non-Selectable DSA...");
        if (!key.isDsa()) {
            log.logError("Unable to parse DSA public key.");
            return false;
        }
        break;
    case kSigByteEcdsa:
        if (!key.isEcc()) {
            log.logError("Unable to parse ECC public key.");
            return false;
        }
        break;
    default:
        log.logError("Unsupported kex signature algorithm.");
        log.logDataUint32("sigAlg", kind);
        return false;
    }
    std::unique_ptr<PublicKey> verifier = key.toPublicKey(log);
    const VerifyResult r =
        verifier ? verifier->verifyDigest(sp, d, std::span<const unsigned char>(ske.m_signature.getData(),
                                                                               ske.m_signature.getSize()),
                                          log)
                 : VerifyResult::Error;
    if (r == VerifyResult::Error) {
        log.logError("Failed to verify server key exchange signature with server certificate's public key.");
        return false;
    }
    if (r != VerifyResult::Valid) {
        log.logError("Server key exchange signature was not valid.");
        return false;
    }
    if (tlsDebug(log))
        log.logInfo("ServerKeyExchange signature is valid.");
    return true;
}

namespace {
bool newClientKeyExchange(TlsClientKeyExchange *&slot)
{
    if (slot)
        slot->decRefCount();
    slot = TlsClientKeyExchange::createNew();
    return slot != nullptr;
}
}  // namespace

bool TlsProtocol::buildClientKeyExchangeRsa(LogBase &log)
{
    LogContextExitor ctx(log, "buildClientKeyExchangeRsa");
    if (!m_clientHello || !m_serverHello || !newClientKeyExchange(m_clientKeyExchange)) {
        log.logError("Cannot build ClientKeyExchange, missing hello objects.");
        return false;
    }
    // The offered version, so the server can detect a rollback of the hello.
    unsigned char pm[kPreMasterLength];
    pm[0] = (unsigned char)m_clientHello->m_major;
    pm[1] = (unsigned char)m_clientHello->m_minor;
    if (!fillRandomBytes(kPreMasterLength - 2, pm + 2)) {
        log.logError("Failed to generate random bytes.");
        return false;
    }
    setPreMasterSecret(pm, kPreMasterLength, true);
    DataBuffer spki;
    _ovPublicKey key;
    bool ok = getServerCertPublicKey(spki, log);
    if (ok && !key.loadAnyDer(spki, log)) {
        log.logError("Invalid public key DER.");
        ok = false;
    }
    if (ok && !key.isRsa()) {
        log.logError("Expected an RSA key here..");
        ok = false;
    }
    if (ok && (!m_settings || !m_settings->checkRsaKeySize((uint32_t)key.getKeySizeBits(), log))) {
        log.logError("RSA key size is not correct.");
        ok = false;
    }
    if (ok && !rsaEncryptWithPadding(pm, kPreMasterLength, nullptr, 0, 0, 0, kRsaPadPkcs15, *key.getRsaKey(),
                                     kRsaPublic, true, m_clientKeyExchange->m_exchangeKeys, log)) {
        log.logError("Failed to encrypt with server certificate's public key.");
        ok = false;
    }
    secureWipe(pm, sizeof pm);
    if (ok && tlsDebug(log))
        log.logInfo("Encrypted pre-master secret with server certificate RSA public key is OK.");
    return ok;
}

bool TlsProtocol::buildClientKeyExchangeDh(LogBase &log)
{
    LogContextExitor ctx(log, "buildClientKeyExchangeDh");
    if (!m_clientHello || !m_serverHello || !newClientKeyExchange(m_clientKeyExchange)) {
        log.logError("Cannot build ClientKeyExchange, missing hello objects.");
        return false;
    }
    if (!m_serverKeyExchange) {
        log.logError("Cannot build ClientKeyExchange (DH), missing ServerKeyExchange");
        return false;
    }
    if (!verifyServerKeyExchange(log))
        return false;
    const TlsServerKeyExchange &ske = *m_serverKeyExchange;
    OrvaneDh dh;
    OrvaneBignum ys;
    if (!dh.setPGBytes(ske.m_dhP, ske.m_dhG) || !ys.loadBytes(ske.m_dhYs.getData(), ske.m_dhYs.getSize())) {
        log.logError("Invalid DH parameters.");
        return false;
    }
    if (dh.prime().bitLength() < kMinDhPrimeBits) {
        log.logError("The server's DH prime is too small.");
        log.logDataUint32("dhPrimeBits", dh.prime().bitLength());
        return false;
    }
    if (!dh.create_E(8 * ske.m_dhYs.getSize(), log))
        return false;
    if (!dh.computeK(ys)) {
        log.logError("The server's DH public value is out of range.");
        return false;
    }
    DataBuffer p, g, e;
    dh.getPGE(p, g, e);
    m_clientKeyExchange->m_exchangeKeys.append(e.getData(), e.getSize());
    DataBuffer k;
    k.m_secure = 1;
    if (!dh.sharedSecret().toBytes(k)) {
        log.logError("Failed to compute the DH shared secret.");
        return false;
    }
    setPreMasterSecret(k.getData(), k.getSize(), false);
    k.secureClear();
    return true;
}

bool TlsProtocol::buildClientKeyExchangeEcdhe(LogBase &log)
{
    LogContextExitor ctx(log, "buildClientKeyExchangeECDHE");
    if (!m_clientHello || !m_serverHello || !newClientKeyExchange(m_clientKeyExchange)) {
        log.logError("Cannot build ClientKeyExchange, missing hello objects.");
        return false;
    }
    if (!m_serverKeyExchange) {
        log.logError("Cannot build ClientKeyExchange (DH), missing ServerKeyExchange");
        return false;
    }
    if (!verifyServerKeyExchange(log))
        return false;
    if (log.m_verbose)
        log.logInfo("Verified server key exchange.");
    const TlsServerKeyExchange &ske = *m_serverKeyExchange;
    DataBuffer &out = m_clientKeyExchange->m_exchangeKeys;

    if (ske.m_namedCurve == kGroupX25519) {
        if (ske.m_ecPointLength != kShareX25519) {
            log.logError("Server's x25519 public key is missing or not valid.");
            return false;
        }
        unsigned char priv[kShareX25519], pub[kShareX25519], secret[kShareX25519];
        if (!x25519GenerateKeyPair(priv, pub)) {
            log.logError("Failed to generate 32 random bytes.");
            return false;
        }
        // A small-order server value gives the all-zero secret: refused.
        const bool agreed = x25519SharedSecret(priv, ske.m_ecPoint, secret);
        secureWipe(priv, sizeof priv);
        if (agreed) {
            setPreMasterSecret(secret, sizeof secret, false);
            out.append(pub, sizeof pub);
        }
        secureWipe(secret, sizeof secret);
        if (!agreed)
            log.logError("Failed to calculate x25519 shared secret.");
        return agreed;
    }

    const char *curve = namedCurveName(ske.m_namedCurve);
    if (!curve) {
        log.logError("Unsupported ECDHE curve.");
        log.logDataUint32("namedCurveId", ske.m_namedCurve);
        return false;
    }
    if (tlsDebug(log))
        log.logData("namedCurve", curve);
    _ovPrngR250 rng;
    _ovEccKey ours, server;
    if (!generateNewKey_ecc(ours, curve, rng, log)) {
        log.logError("Failed to generate new ECC key.");
        return false;
    }
    if (!ours.exportPublicPoint(out, log))
        return false;
    if (!server.loadSshPubKey(curve, ske.m_ecPoint, ske.m_ecPointLength, log)) {
        log.logError("Failed to load server's ECDH public key.");
        return false;
    }
    DataBuffer secret;
    secret.m_secure = 1;
    if (!sharedSecret(ours, server, secret, log)) {
        log.logError("Failed to calculate the ECDH shared secret.");
        return false;
    }
    setPreMasterSecret(secret.getData(), secret.getSize(), false);
    secret.secureClear();
    return true;
}

bool TlsProtocol::sendClientKeyExchange(TlsEndpoint &endpoint, uint32_t idleMs, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "sendClientKeyExchange");
    if (!m_clientKeyExchange) {
        log.logError("No ClientKeyExchange to send!");
        return false;
    }
    const DataBuffer &keys = m_clientKeyExchange->m_exchangeKeys;
    DataBuffer msg;
    ByteBuilder b(msg);
    b.u8(kHsClientKeyExchange);
    const ByteBuilder::Mark body = b.open(LengthPrefix::U24);
    if (m_minor == kMinorSsl30) {
        b.bytes(keys.getData(), keys.getSize());
    } else {
        const ByteBuilder::Mark field =
            b.open(m_clientKeyExchangeKind == kCkxEcdhe ? LengthPrefix::U8 : LengthPrefix::U16);
        b.bytes(keys.getData(), keys.getSize());
        b.close(field);
    }
    b.close(body);
    if (!b.ok())
        return false;
    appendTranscript(msg.getData(), msg.getSize());
    return sendHandshakeMessages(msg.getData(), msg.getSize(), m_major, m_minor, endpoint, idleMs, params, log);
}
