// Key container: routes a DER key by its shape and algorithm OID to the key class's loader,
// hands the held key back out in every export form and behind the signature interface.
// Private numbers live only in the key object (wiped on clear) and in secure buffers; no log
// line carries key bytes.
#include "pki/_ovPublicKey.h"

#include <new>

#include "crypto/hash/HashRegistry.h"
#include "doc/asn1/Asn1.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pk/AsnBuild.h"
#include "pk/DsaSignatureKeys.h"
#include "pk/EcSignatureKeys.h"
#include "pk/Ed25519SignatureKeys.h"
#include "pk/EccKey.h"
#include "pk/Ecdsa.h"
#include "pk/RsaKey.h"
#include "pk/RsaSignatureKeys.h"
#include "pki/Ed25519Key.h"
#include "pki/Pkcs8Encrypted.h"
#include "pki/X509Oids.h"
#include "text/ContentCoding.h"
#include "text/DerToPem.h"

namespace {

constexpr const char *kGenericKeyError = "Invalid ASN.1 for public/private key";

// Element counts of the traditional (non-PKCS#8) key forms.
enum : int { kRsaPublicElements = 2, kDsaPrivateElements = 6, kRsaPrivateMinElements = 9, kSec1Version = 1 };
// Raw EC private scalars of P-256 (and secp256k1), P-384 and P-521.
enum : uint32_t { kRawScalarP256 = 32, kRawScalarP384 = 48, kRawScalarP521 = 66 };

bool oidContent(Asn1 &node, DataBuffer &out) { return node.isOid() && node.getContentBytes(out) && out.getSize(); }

// A SubjectPublicKeyInfo has the shape of an EncryptedPrivateKeyInfo too; its key is a BIT
// STRING where the encrypted key is an OCTET STRING, which tells the two apart.
bool isEncryptedKey(Asn1 &root, LogBase &log)
{
    Asn1 *e1 = root.getChild(1);
    return isPkcs8Encrypted(root, log) && !(e1 && e1->isBitString());
}

// Standard base64 of big-endian bytes; a byte string longer than 2 bytes of odd length that
// starts with a zero byte loses that byte first.
void appendIdentityBase64(const DataBuffer &bytes, orvane::StringBuffer &out)
{
    const unsigned char *p = bytes.getData();
    uint32_t n = bytes.getSize();
    if (n > 2 && (n & 1) && p[0] == 0) {
        ++p;
        --n;
    }
    ContentCoding::encodeBase64(p, n, out);
}

}  // namespace

_ovPublicKey::~_ovPublicKey() { clear(); }

_ovPublicKey *_ovPublicKey::createNewObject() { return new (std::nothrow) _ovPublicKey(); }

void _ovPublicKey::clear()
{
    if (m_rsa) {
        OrvaneObject::deleteObject(m_rsa);
        m_rsa = nullptr;
    }
    if (m_dsa) {
        OrvaneObject::deleteObject(m_dsa);
        m_dsa = nullptr;
    }
    if (m_ecc) {
        OrvaneObject::deleteObject(m_ecc);
        m_ecc = nullptr;
    }
    if (m_ed25519) {
        OrvaneObject::deleteObject(m_ed25519);
        m_ed25519 = nullptr;
    }
    m_keyComment.clear();
}

bool _ovPublicKey::initNewKey(int typeCode)
{
    clear();
    switch (typeCode) {
    case kKeyTypeRsa: m_rsa = rsa_key::createNewObject(); return m_rsa != nullptr;
    case kKeyTypeDsa: m_dsa = dsa_key::createNewObject(); return m_dsa != nullptr;
    case kKeyTypeEcc: m_ecc = _ovEccKey::createNewObject(); return m_ecc != nullptr;
    case kKeyTypeEd25519: m_ed25519 = _ovEd25519::createNewObject(); return m_ed25519 != nullptr;
    default: return false;
    }
}

bool _ovPublicKey::copyFrom(const _ovPublicKey &other, LogBase &log)
{
    if (&other == this)
        return true;
    clear();
    // The bag attributes travel in every case, also when there is no key to copy.
    m_bagAttributes.copyFrom(other.m_bagAttributes);
    if (other.m_rsa) {
        if (!initNewKey(kKeyTypeRsa))
            return false;
        m_rsa->copyFrom(*other.m_rsa);
    } else if (other.m_dsa) {
        if (!initNewKey(kKeyTypeDsa))
            return false;
        m_dsa->copyFrom(*other.m_dsa);
    } else if (other.m_ecc) {
        if (!initNewKey(kKeyTypeEcc))
            return false;
        m_ecc->copyFrom(*other.m_ecc);
    } else if (other.m_ed25519) {
        if (!initNewKey(kKeyTypeEd25519) || !m_ed25519->copyFrom(*other.m_ed25519)) {
            clear();
            return false;
        }
    } else {
        log.logError("Not a recognized key type...");
        return false;
    }
    m_keyComment.setSb(other.m_keyComment);
    return true;
}

int _ovPublicKey::getKeyTypeCode() const
{
    if (m_rsa)
        return kKeyTypeRsa;
    if (m_dsa)
        return kKeyTypeDsa;
    if (m_ecc)
        return kKeyTypeEcc;
    if (m_ed25519)
        return kKeyTypeEd25519;
    return kKeyTypeNone;
}

bool _ovPublicKey::isPrivateKey() const
{
    if (m_rsa)
        return m_rsa->isPrivate();
    if (m_dsa)
        return m_dsa->isPrivate();
    if (m_ecc)
        return m_ecc->isPrivate();
    return m_ed25519 && m_ed25519->isPrivate();
}

int _ovPublicKey::getKeySizeBits() const
{
    if (m_rsa)
        return m_rsa->getModulusBits();
    if (m_dsa)
        return m_dsa->bits();
    if (m_ecc)
        return m_ecc->getCurveBits();
    return m_ed25519 ? 256 : 0;
}

void _ovPublicKey::logKeyType(LogBase &log) const
{
    const char *name = m_rsa ? "RSA" : m_dsa ? "DSA" : m_ecc ? "ECDSA" : m_ed25519 ? "EDDSA" : "None";
    log.logData("keyType", name);
}

bool _ovPublicKey::getPublicKeyIdentity(orvane::StringBuffer &out) const
{
    out.clear();
    if (m_rsa) {
        DataBuffer modulus;
        m_rsa->modulus().toUnsignedBytes(modulus);
        appendIdentityBase64(modulus, out);
        return out.length() != 0;
    }
    if (m_dsa)
        return m_dsa->sshKeyFingerprintLine(out) && out.length() != 0;
    if (m_ecc) {
        DataBuffer x, y;
        if (!m_ecc->getPublicPoint().x.toUnsignedBytes(x) || !m_ecc->getPublicPoint().y.toUnsignedBytes(y))
            return false;
        appendIdentityBase64(x, out);
        out.appendChar(',');
        appendIdentityBase64(y, out);
        return true;
    }
    if (m_ed25519) {
        const DataBuffer &pub = m_ed25519->publicKey();
        return ContentCoding::encodeBase64(pub.getData(), pub.getSize(), out) && out.length() != 0;
    }
    return false;
}

std::unique_ptr<PublicKey> _ovPublicKey::toPublicKey(LogBase &log) const
{
    if (m_rsa)
        return RsaPublicKey::create(*m_rsa, log);
    if (m_dsa)
        return DsaPublicKey::create(*m_dsa, log);
    if (m_ecc)
        return EcPublicKey::create(*m_ecc, log);
    if (m_ed25519) {
        const DataBuffer &pub = m_ed25519->publicKey();
        return Ed25519PublicKey::create({pub.getData(), pub.getSize()}, log);
    }
    log.logError("No public key.");
    return nullptr;
}

std::unique_ptr<PrivateKey> _ovPublicKey::toPrivateKey(LogBase &log) const
{
    if (!isPrivateKey()) {
        log.logError("Not a private key.");
        return nullptr;
    }
    if (m_rsa)
        return RsaPrivateKey::create(*m_rsa, log);
    if (m_dsa)
        return DsaPrivateKey::create(*m_dsa, log);
    if (m_ecc)
        return EcPrivateKey::create(*m_ecc, log);
    const DataBuffer &seed = m_ed25519->seed();
    const DataBuffer &pub = m_ed25519->publicKey();
    return Ed25519PrivateKey::create({seed.getData(), seed.getSize()}, {pub.getData(), pub.getSize()}, log);
}

bool _ovPublicKey::appendKeyAttributesText(orvane::StringBuffer &out, LogBase &log)
{
    if (m_rsa)
        return m_rsa->logKeyAttributes(out, log);
    if (m_dsa)
        return m_dsa->logKeyAttributes(out, log);
    if (m_ecc)
        return m_ecc->logKeyAttributes(out, log);
    if (m_ed25519)
        return m_ed25519->logKeyAttributes(out, log);
    return true;
}

bool _ovPublicKey::setKeyAttributesText(const char *text, LogBase &log)
{
    if (!text)
        return true;
    if (m_rsa)
        return m_rsa->setKeyAttributes(text, log);
    if (m_dsa)
        return m_dsa->setKeyAttributes(text, log);
    if (m_ecc)
        return m_ecc->setKeyAttributes(text, log);
    if (m_ed25519)
        return m_ed25519->setKeyAttributes(text, log);
    return true;
}

bool _ovPublicKey::failLoad(LogBase &log)
{
    clear();
    log.logError(kGenericKeyError);
    return false;
}

bool _ovPublicKey::loadKeyByOid(std::span<const unsigned char> oid, Asn1 &tree, LogBase &log)
{
    if (x509oid::equals(oid, x509oid::kRsaEncryption) || x509oid::equals(oid, x509oid::kSha256WithRsa) ||
        x509oid::equals(oid, x509oid::kRsaPss)) {
        // The loader refuses numbers that do not make a usable key.
        if (!initNewKey(kKeyTypeRsa) || !m_rsa->loadRsaPkcs8Asn(tree, log))
            return failLoad(log);
        return true;
    }
    if (x509oid::equals(oid, x509oid::kEcPublicKey)) {
        if (!initNewKey(kKeyTypeEcc) || !m_ecc->loadAnyEccAsn(tree, log))
            return failLoad(log);
        return true;
    }
    if (x509oid::equals(oid, x509oid::kDsa)) {
        if (!initNewKey(kKeyTypeDsa) || !m_dsa->loadDsaPkcs8Asn(tree, log))
            return failLoad(log);
        return true;
    }
    if (x509oid::equals(oid, x509oid::kX25519) || x509oid::equals(oid, x509oid::kEd25519)) {
        orvane::StringBuffer comment;
        if (!initNewKey(kKeyTypeEd25519) || !m_ed25519->loadEd25519Asn(&tree, comment, log))
            return failLoad(log);
        m_keyComment.setSb(comment);
        return true;
    }
    log.logError("Unrecognized PKCS8 OID.");
    orvane::StringBuffer text;
    x509oid::toText(oid, text);
    log.logDataSb("oid", text);
    if (x509oid::equals(oid, x509oid::kGost34310))
        log.logError("Orvane does not support Gost34310WithGost34311");
    return failLoad(log);
}

bool _ovPublicKey::loadAnyAsn(Asn1 *tree, LogBase &log)
{
    if (!tree)
        return false;
    LogContextExitor ctx(log, "loadAnyAsn");
    clear();
    const int count = tree->isSequence() ? tree->numChildren() : 0;
    Asn1 *e0 = count >= 2 ? tree->getChild(0) : nullptr;
    Asn1 *e1 = count >= 2 ? tree->getChild(1) : nullptr;
    if (!e0 || !e1) {
        log.logError(kGenericKeyError);
        return false;
    }
    Asn1 *algId = e0->isSequence() ? e0 : (e0->isInteger() && e1->isSequence() ? e1 : nullptr);
    if (algId) {
        Asn1 *oidNode = algId->getChild(0);
        if (!oidNode || !oidNode->isOid()) {
            log.logError("No PKCS8 \tAlgorithmIdentifier");
            return failLoad(log);
        }
        DataBuffer oid;
        if (!oidContent(*oidNode, oid)) {
            log.logError("Failed to get OID.");
            return failLoad(log);
        }
        return loadKeyByOid({oid.getData(), oid.getSize()}, *tree, log);
    }
    if (!e0->isInteger()) {
        log.logError(kGenericKeyError);
        return false;
    }
    // Traditional forms, told apart by their element count.
    if (count == kRsaPublicElements || count >= kRsaPrivateMinElements) {
        if (!initNewKey(kKeyTypeRsa) || !m_rsa->loadRsaPkcs1Asn(*tree, log)) {
            clear();
            return false;
        }
        return true;
    }
    if (count == kDsaPrivateElements) {
        if (!initNewKey(kKeyTypeDsa) || !m_dsa->loadDsaPkcs1Asn(*tree, log)) {
            clear();
            return false;
        }
        return true;
    }
    if (e0->asInt() == kSec1Version) {
        if (!initNewKey(kKeyTypeEcc) || !m_ecc->loadAnyEccAsn(*tree, log)) {
            clear();
            return false;
        }
        return true;
    }
    log.logError(kGenericKeyError);
    return false;
}

bool _ovPublicKey::loadAnyDer(const DataBuffer &der, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyDer");
    clear();
    uint32_t consumed = 0;
    AsnRef tree(Asn1::DecodeToAsn(der.getData(), der.getSize(), consumed, log));
    if (!tree.p)
        return false;
    if (loadAnyAsn(tree.p, log))
        return true;
    // The bytes may hold private numbers: only their size goes to the log.
    log.logDataUint32("derSize", der.getSize());
    return false;
}

bool _ovPublicKey::loadRawEccScalar(const DataBuffer &scalar, const char *password, LogBase &log)
{
    // The password names the curve of a 32-byte scalar: secp256k1 for "bitcoin" or "secp256k1".
    const orvane::StringBuffer pw(password ? password : "");
    const bool k1 = scalar.getSize() == kRawScalarP256 && (pw.equalsNoCase("bitcoin") || pw.equalsNoCase("secp256k1"));
    if (!initNewKey(kKeyTypeEcc) || !m_ecc->loadEccPrivateRaw(scalar.getData(), scalar.getSize(), k1, log)) {
        clear();
        return false;
    }
    return true;
}

bool _ovPublicKey::loadAnyDerPw(const DataBuffer &der, const char *password, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyDerPw");
    clear();
    const uint32_t n = der.getSize();
    // 32 bytes are a raw EC scalar by definition, never DER.
    if (n == kRawScalarP256)
        return loadRawEccScalar(der, password, log);
    uint32_t consumed = 0;
    Asn1 *decoded = nullptr;
    {
        LogNull quiet(log);
        decoded = Asn1::DecodeToAsn(der.getData(), n, consumed, quiet);
    }
    AsnRef tree(decoded);
    // A scalar is raw bytes: one that merely starts like a DER element (a third of them or so)
    // is still a scalar, so only input that decodes whole counts as DER here.
    if ((!tree.p || consumed != n) && (n == kRawScalarP384 || n == kRawScalarP521))
        return loadRawEccScalar(der, password, log);
    if (!tree.p)
        return false;
    if (isEncryptedKey(*tree.p, log)) {
        DataBuffer plain;
        int failPoint = 0;
        return pkcs8_decryptKey(tree.p, password, plain, this, failPoint, log);
    }
    if (loadAnyAsn(tree.p, log))
        return true;
    log.logDataUint32("derSize", der.getSize());
    return false;
}

bool _ovPublicKey::toPubKeyDer(bool shortForm, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toPubKeyDer");
    out.clear();
    if (m_rsa)
        return shortForm ? m_rsa->toRsaPkcs1PublicKeyDer(out, log) : m_rsa->toRsaPkcs8PublicKeyDer(out, log);
    if (m_dsa)
        return m_dsa->toDsaPkcs8PublicKeyDer(out, log);
    if (m_ecc)
        return shortForm ? m_ecc->toPublicKeyDer_shortFmt(out, log) : m_ecc->toPublicKeyDer(out, log);
    if (m_ed25519)
        return m_ed25519->toEd25519PublicKeyDer(out, log);
    log.logError("No public key.");
    return false;
}

bool _ovPublicKey::toPrivKeyDer(bool traditionalForm, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toPrivKeyDer");
    out.secureClear();
    out.m_secure = 1;
    if (!isPrivateKey()) {
        if (log.m_verbose)
            log.logError("This is a public key, not a private key...");
        return false;
    }
    if (m_rsa)
        return traditionalForm ? m_rsa->toRsaPkcs1PrivateKeyDer(out, log) : m_rsa->toRsaPkcs8PrivateKeyDer(out, log);
    if (m_dsa)
        return traditionalForm ? m_dsa->toDsaPkcs1PrivateKeyDer(out, log) : m_dsa->toDsaPkcs8PrivateKeyDer(out, log);
    if (m_ecc)
        return traditionalForm ? m_ecc->toEccPkcs1PrivateKeyDer(out, log) : m_ecc->toEccPkcs8PrivateKeyDer(out, log);
    if (traditionalForm)
        return m_ed25519->toEd25519PrivateKeyDer(out, log);
    const bool longForm = m_keyComment.length() != 0;
    return m_ed25519->toEd25519Pkcs8PrivateKeyDer(longForm, longForm ? m_keyComment.getString() : nullptr, out, log);
}

bool _ovPublicKey::toPrivKeyXml(orvane::StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toPrivKeyXml");
    out.secureClear();
    bool ok = false;
    if (!isPrivateKey()) {
        if (log.m_verbose)
            log.logError("This is a public key, not a private key.");
    } else if (m_rsa) {
        ok = m_rsa->toRsaPrivateKeyXml(out, log);
    } else if (m_dsa) {
        ok = m_dsa->toDsaPrivateKeyXml(true, out, log);
    } else if (m_ecc) {
        ok = m_ecc->toEccPrivateKeyXml(out, log);
    } else {
        DataBuffer both;
        both.m_secure = 1;
        both.appendBuffer(m_ed25519->seed());
        both.appendBuffer(m_ed25519->publicKey());
        out.append("<Ed25519KeyValue>");
        ok = ContentCoding::encodeBase64(both.getData(), both.getSize(), out);
        out.append("</Ed25519KeyValue>");
    }
    if (!ok)
        out.secureClear();
    return ok;
}

bool _ovPublicKey::toPublicKeyPem(bool pkcs1Form, orvane::StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toPublicKeyPem");
    if (isPrivateKey())
        return toPrivateKeyPem(pkcs1Form, out, log);
    if (m_rsa)
        return m_rsa->toRsaPublicKeyPem(pkcs1Form, out, log);
    if (m_dsa)
        return m_dsa->toDsaPublicKeyPem(out, log);
    if (m_ecc)
        return m_ecc->toEccPublicKeyPem(pkcs1Form, out, log);
    if (m_ed25519) {
        DataBuffer der;
        return m_ed25519->toEd25519PublicKeyDer(der, log) && derToPem("PUBLIC KEY", der.getData(), der.getSize(), out);
    }
    log.logError("No public key.");
    return false;
}

bool _ovPublicKey::toPrivateKeyPem(bool traditionalForm, orvane::StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toPrivateKeyPem");
    if (m_rsa)
        return m_rsa->toRsaPrivateKeyPem(traditionalForm, out, log);
    if (m_dsa)
        return m_dsa->toDsaPrivateKeyPem(traditionalForm, out, log);
    if (m_ecc)
        return m_ecc->toEccPrivateKeyPem(traditionalForm, out, log);
    if (m_ed25519) {
        // Ed25519 has no form of its own: the short DER under 1.3.101.110 names X25519 to every
        // other reader, so the PEM is always RFC 8410 PKCS#8, whichever form was asked for.
        DataBuffer der;
        return toPrivKeyDer(false, der, log) && derToPem("PRIVATE KEY", der.getData(), der.getSize(), out);
    }
    log.logError("No public key.");
    return false;
}

namespace {

// The ECDSA core's verdict as a VerifyResult, whichever of the two result enums the core uses.
template <class R>
VerifyResult asVerifyResult(R r)
{
    return r == R::Valid ? VerifyResult::Valid : r == R::Invalid ? VerifyResult::Invalid : VerifyResult::Error;
}

}  // namespace

VerifyResult _ovPublicKey::verifyEccHash(std::span<const unsigned char> hash, std::span<const unsigned char> signature,
                                         LogBase &log) const
{
    if (!m_ecc) {
        log.logError("Not an ECC key.");
        return VerifyResult::Error;
    }
    return asVerifyResult(eccVerifyHash(*m_ecc, signature.data(), static_cast<uint32_t>(signature.size()), false,
                                        hash.data(), static_cast<uint32_t>(hash.size()), log, 0));
}

VerifyResult _ovPublicKey::verifyTls13Signature(int padding, int hashId, std::span<const unsigned char> content,
                                                std::span<const unsigned char> signature, LogBase &log) const
{
    LogContextExitor ctx(log, "verifyTls13Signature");
    if (m_ecc) {
        DataBuffer digest;
        if (hashBytesToBuffer(content.data(), static_cast<uint32_t>(content.size()), hashId, digest) != HashStatus::Ok) {
            log.logError("Failed to hash the signed content.");
            return VerifyResult::Error;
        }
        return verifyEccHash({digest.getData(), digest.getSize()}, signature, log);
    }
    if (!m_rsa) {
        log.logError("Need to support non-RSA/EC keys...");
        return VerifyResult::Error;
    }
    std::unique_ptr<PublicKey> key = toPublicKey(log);
    if (!key)
        return VerifyResult::Error;
    SigParams params;
    params.hashId = hashId;
    if (padding == static_cast<int>(SigPadding::Pkcs1v15)) {
        // The whole block is compared, DigestInfo included, rather than only the digest in it.
        params.padding = SigPadding::Pkcs1v15;
    } else {
        // MGF1 with the content's hash and a salt as long as the digest.
        params.padding = SigPadding::Pss;
        params.mgfHashId = hashId;
        params.saltLen = static_cast<int>(hashAlgorithmLength(hashId));
    }
    return key->verifyMessage(params, content, signature, log);
}

bool unpackCertVerifyAsn(const DataBuffer &der, DataBuffer &digest, LogBase &log)
{
    LogContextExitor ctx(log, "unpackCertVerifyAsn");
    digest.clear();
    uint32_t consumed = 0;
    AsnRef tree(Asn1::DecodeToAsn(der.getData(), der.getSize(), consumed, log));
    if (!tree.p) {
        log.logError("Failed to decode digest ASN.1.");
        return false;
    }
    if (consumed < der.getSize()) {
        log.logError("ASN.1 has additional data.");
        return false;
    }
    if (tree.p->numChildren() == 2) {
        if (Asn1 *octets = tree.p->getChild(1))
            octets->getContentBytes(digest);
    }
    return digest.getSize() != 0;
}
