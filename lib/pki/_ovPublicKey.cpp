// Key container: routes a DER key by its shape and algorithm OID to the key class's loader and
// hands the held key back out as DER. Private numbers live only in the key object (wiped on
// clear) and in secure buffers.
#include "pki/_ovPublicKey.h"

#include <new>

#include "doc/asn1/Asn1.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pk/DsaSignatureKeys.h"
#include "pk/RsaKey.h"
#include "pk/RsaSignatureKeys.h"
#include "pki/Pkcs8Encrypted.h"

namespace {

constexpr const char *kGenericKeyError = "Invalid ASN.1 for public/private key";
constexpr const char *kOidGost34310 = "1.2.804.2.1.1.1.1.3.1.1";

// The OIDs a PKCS#8 or SubjectPublicKeyInfo names its key class by.
enum class KeyOidClass { Rsa, Ecc, Dsa, Ed25519, Unknown };

KeyOidClass classifyKeyOid(const orvane::StringBuffer &oid)
{
    if (oid.equals("1.2.840.113549.1.1.1") || oid.equals("1.2.840.113549.1.1.11") ||
        oid.equals("1.2.840.113549.1.1.10"))
        return KeyOidClass::Rsa;
    if (oid.equals("1.2.840.10045.2.1"))
        return KeyOidClass::Ecc;
    if (oid.equals("1.2.840.10040.4.1"))
        return KeyOidClass::Dsa;
    if (oid.equals("1.3.101.110") || oid.equals("1.3.101.112"))
        return KeyOidClass::Ed25519;
    return KeyOidClass::Unknown;
}

struct AsnHold {
    explicit AsnHold(Asn1 *a) : p(a) {}
    ~AsnHold()
    {
        if (p)
            p->decRefCount();
    }
    AsnHold(const AsnHold &) = delete;
    AsnHold &operator=(const AsnHold &) = delete;
    Asn1 *p;
};

// A SubjectPublicKeyInfo has the shape of an EncryptedPrivateKeyInfo too; its key is a BIT
// STRING where the encrypted key is an OCTET STRING, which tells the two apart.
bool isEncryptedKey(Asn1 &root, LogBase &log)
{
    Asn1 *e1 = root.getChild(1);
    return isPkcs8Encrypted(root, log) && !(e1 && e1->isBitString());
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
    m_keyComment.clear();
}

bool _ovPublicKey::copyFrom(const _ovPublicKey &other, LogBase &log)
{
    if (&other == this)
        return true;
    clear();
    if (other.m_rsa) {
        m_rsa = rsa_key::createNewObject();
        if (!m_rsa)
            return false;
        m_rsa->copyFrom(*other.m_rsa);
    } else if (other.m_dsa) {
        m_dsa = dsa_key::createNewObject();
        if (!m_dsa)
            return false;
        m_dsa->copyFrom(*other.m_dsa);
    } else {
        log.logError("Not a recognized key type...");
        return false;
    }
    m_keyComment.setSb(other.m_keyComment);
    return true;
}

int _ovPublicKey::getKeyTypeCode() const { return m_rsa ? kKeyTypeRsa : m_dsa ? kKeyTypeDsa : kKeyTypeNone; }

bool _ovPublicKey::isPrivateKey() const { return (m_rsa && m_rsa->isPrivate()) || (m_dsa && m_dsa->isPrivate()); }

int _ovPublicKey::getKeySizeBits() const { return m_rsa ? m_rsa->getModulusBits() : m_dsa ? m_dsa->bits() : 0; }

void _ovPublicKey::logKeyType(LogBase &log) const
{
    log.logData("keyType", m_rsa ? "RSA" : m_dsa ? "DSA" : "None");
}

bool _ovPublicKey::setKeyAttributesText(const char *text, LogBase &log)
{
    if (!text)
        return true;
    if (m_rsa)
        return m_rsa->setKeyAttributes(text, log);
    if (m_dsa)
        return m_dsa->setKeyAttributes(text, log);
    return true;
}

bool _ovPublicKey::failLoad(LogBase &log)
{
    clear();
    log.logError(kGenericKeyError);
    return false;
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
        orvane::StringBuffer oid;
        if (!oidNode->getOidStr(oid)) {
            log.logError("Failed to get OID.");
            return failLoad(log);
        }
        switch (classifyKeyOid(oid)) {
        case KeyOidClass::Rsa:
            m_rsa = rsa_key::createNewObject();
            // The loader refuses numbers that do not make a usable key.
            if (!m_rsa || !m_rsa->loadRsaPkcs8Asn(*tree, log))
                return failLoad(log);
            return true;
        case KeyOidClass::Ecc: log.logError("EC keys are not built yet."); return failLoad(log);
        case KeyOidClass::Dsa:
            m_dsa = dsa_key::createNewObject();
            if (!m_dsa || !m_dsa->loadDsaPkcs8Asn(*tree, log))
                return failLoad(log);
            return true;
        case KeyOidClass::Ed25519: log.logError("Ed25519 keys are not built yet."); return failLoad(log);
        case KeyOidClass::Unknown: break;
        }
        log.logError("Unrecognized PKCS8 OID.");
        log.logDataSb("oid", oid);
        if (oid.equals(kOidGost34310))
            log.logError("Orvane does not support Gost34310WithGost34311");
        return failLoad(log);
    }
    if (!e0->isInteger()) {
        log.logError(kGenericKeyError);
        return false;
    }
    // Traditional forms, told apart by their element count.
    if (count == 2 || count >= 9) {
        m_rsa = rsa_key::createNewObject();
        if (!m_rsa || !m_rsa->loadRsaPkcs1Asn(*tree, log)) {
            clear();
            return false;
        }
        return true;
    }
    if (count == 6) {
        m_dsa = dsa_key::createNewObject();
        if (!m_dsa || !m_dsa->loadDsaPkcs1Asn(*tree, log)) {
            clear();
            return false;
        }
        return true;
    }
    if (e0->asInt() == 1) {
        log.logError("EC keys are not built yet.");
        return false;
    }
    log.logError(kGenericKeyError);
    return false;
}

bool _ovPublicKey::loadAnyDer(const DataBuffer &der, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyDer");
    clear();
    uint32_t consumed = 0;
    AsnHold tree(Asn1::DecodeToAsn(der.getData(), der.getSize(), consumed, log));
    if (!tree.p)
        return false;
    if (loadAnyAsn(tree.p, log))
        return true;
    // The bytes may hold private numbers: only their size goes to the log.
    log.logDataUint32("derSize", der.getSize());
    return false;
}

bool _ovPublicKey::loadAnyDerPw(const DataBuffer &der, const char *password, LogBase &log)
{
    (void)password;  // read only by the decryption of encrypted keys
    LogContextExitor ctx(log, "loadAnyDerPw");
    clear();
    const uint32_t n = der.getSize();
    // 32 bytes are a raw EC scalar by definition, never DER.
    if (n == 32) {
        log.logError("Raw EC private keys are not built yet.");
        return false;
    }
    uint32_t consumed = 0;
    Asn1 *decoded = nullptr;
    {
        LogNull quiet(log);
        decoded = Asn1::DecodeToAsn(der.getData(), n, consumed, quiet);
    }
    AsnHold tree(decoded);
    if (!tree.p) {
        if (n == 48 || n == 66)
            log.logError("Raw EC private keys are not built yet.");
        return false;
    }
    if (isEncryptedKey(*tree.p, log)) {
        DataBuffer plain;
        int failPoint = 0;
        return pkcs8_decryptKey(tree.p, password, plain, this, failPoint, log);
    }
    if (loadAnyAsn(tree.p, log))
        return true;
    // The bytes may hold private numbers: only their size goes to the log.
    log.logDataUint32("derSize", der.getSize());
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
    if (m_dsa)
        return traditionalForm ? m_dsa->toDsaPkcs1PrivateKeyDer(out, log) : m_dsa->toDsaPkcs8PrivateKeyDer(out, log);
    return traditionalForm ? m_rsa->toRsaPkcs1PrivateKeyDer(out, log) : m_rsa->toRsaPkcs8PrivateKeyDer(out, log);
}

bool _ovPublicKey::toPubKeyDer(bool shortForm, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toPubKeyDer");
    out.clear();
    if (m_dsa)
        return m_dsa->toDsaPkcs8PublicKeyDer(out, log);
    if (!m_rsa) {
        log.logError("No public key.");
        return false;
    }
    return shortForm ? m_rsa->toRsaPkcs1PublicKeyDer(out, log) : m_rsa->toRsaPkcs8PublicKeyDer(out, log);
}

std::unique_ptr<PublicKey> _ovPublicKey::toPublicKey(LogBase &log) const
{
    if (m_dsa)
        return DsaPublicKey::create(*m_dsa, log);
    if (!m_rsa) {
        log.logError("No public key.");
        return nullptr;
    }
    return RsaPublicKey::create(*m_rsa, log);
}

std::unique_ptr<PrivateKey> _ovPublicKey::toPrivateKey(LogBase &log) const
{
    if (!isPrivateKey()) {
        log.logError("Not a private key.");
        return nullptr;
    }
    if (m_dsa)
        return DsaPrivateKey::create(*m_dsa, log);
    return RsaPrivateKey::create(*m_rsa, log);
}
