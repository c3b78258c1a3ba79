// Key container: routes a DER key by its shape and algorithm OID to the key class's loader and
// hands the held key back out as DER. Private numbers live only in the key object (wiped on
// clear) and in secure buffers.
#include "pki/_ovPublicKey.h"

#include <new>

#include "doc/asn1/Asn1.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pk/RsaKey.h"

namespace {

constexpr const char *kGenericKeyError = "Invalid ASN.1 for public/private key";
constexpr const char *kOidDataContent = "1.2.840.113549.1.7.1";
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

// An EncryptedPrivateKeyInfo: 2 or 3 elements, led by an AlgorithmIdentifier SEQUENCE, or by the
// data OID and then a SEQUENCE. A SubjectPublicKeyInfo has the first shape too; its key is a BIT
// STRING where the encrypted key is an OCTET STRING, which tells the two apart.
bool isPkcs8Encrypted(Asn1 &root, LogBase &log)
{
    LogContextExitor ctx(log, "isPkcs8Encrypted");
    const int n = root.isSequence() ? root.numChildren() : 0;
    if (n != 2 && n != 3)
        return false;
    Asn1 *e0 = root.getChild(0);
    Asn1 *e1 = root.getChild(1);
    if (!e0 || !e1)
        return false;
    if (e0->isSequence())
        return !e1->isBitString();
    orvane::StringBuffer oid;
    return e0->isOid() && e0->getOidStr(oid) && oid.equals(kOidDataContent) && e1->isSequence();
}

// A private key whose CRT numbers do not belong together signs wrongly, and one wrong CRT
// signature gives the factors away: such a key is refused before anyone can sign with it.
bool rsaPrivateNumbersConsistent(const rsa_key &k)
{
    for (const mp_int *v : {&k.n, &k.e, &k.d, &k.p, &k.q, &k.dP, &k.dQ, &k.qInv}) {
        if (v->isZero())
            return false;
    }
    mp_int t, pm1, qm1, r;
    if (k.p.mul(k.q, t) != mpOk || t.compare(k.n) != mpEqual)
        return false;
    if (k.qInv.mulMod(k.q, k.p, r) != mpOk || r.compareDigit(1) != mpEqual)
        return false;
    if (k.p.copyTo(pm1) != mpOk || k.q.copyTo(qm1) != mpOk || pm1.subDigit(1, pm1) != mpOk ||
        qm1.subDigit(1, qm1) != mpOk || pm1.isZero() || qm1.isZero())
        return false;
    if (k.d.mod(pm1, r) != mpOk || r.compare(k.dP) != mpEqual)
        return false;
    return k.d.mod(qm1, r) == mpOk && r.compare(k.dQ) == mpEqual;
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
    m_keyComment.clear();
}

bool _ovPublicKey::copyFrom(const _ovPublicKey &other, LogBase &log)
{
    if (&other == this)
        return true;
    clear();
    if (!other.m_rsa) {
        log.logError("Not a recognized key type...");
        return false;
    }
    m_rsa = rsa_key::createNewObject();
    if (!m_rsa)
        return false;
    m_rsa->copyFrom(*other.m_rsa);
    m_keyComment.setSb(other.m_keyComment);
    return true;
}

int _ovPublicKey::getKeyTypeCode() const { return m_rsa ? kKeyTypeRsa : kKeyTypeNone; }

bool _ovPublicKey::isPrivateKey() const { return m_rsa && m_rsa->isPrivate == 1; }

int _ovPublicKey::getKeySizeBits() const { return m_rsa ? m_rsa->getModulusBits() : 0; }

void _ovPublicKey::logKeyType(LogBase &log) const { log.logData("keyType", m_rsa ? "RSA" : "None"); }

bool _ovPublicKey::setKeyAttributesText(const char *text, LogBase &log)
{
    if (!text || !m_rsa)
        return true;
    return m_rsa->setKeyAttributes(text, log);
}

bool _ovPublicKey::failLoad(LogBase &log)
{
    clear();
    log.logError(kGenericKeyError);
    return false;
}

bool _ovPublicKey::checkRsaNumbers(LogBase &log)
{
    const bool ok =
        m_rsa->isPrivate == 1 ? rsaPrivateNumbersConsistent(*m_rsa) : !m_rsa->n.isZero() && !m_rsa->e.isZero();
    if (ok)
        return true;
    clear();
    log.logError("The RSA key's numbers do not belong together.");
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
            if (!m_rsa || !m_rsa->loadRsaPkcs8Asn(*tree, log))
                return failLoad(log);
            return checkRsaNumbers(log);
        case KeyOidClass::Ecc: log.logError("EC keys are not built yet."); return failLoad(log);
        case KeyOidClass::Dsa: log.logError("DSA keys are not built yet."); return failLoad(log);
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
        return checkRsaNumbers(log);
    }
    if (count == 6) {
        log.logError("DSA keys are not built yet.");
        return false;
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
    if (isPkcs8Encrypted(*tree.p, log)) {
        log.logError("Encrypted PKCS8 private keys are not built yet.");
        return false;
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
    return traditionalForm ? m_rsa->toRsaPkcs1PrivateKeyDer(out, log) : m_rsa->toRsaPkcs8PrivateKeyDer(out, log);
}

bool _ovPublicKey::toPubKeyDer(bool shortForm, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toPubKeyDer");
    out.clear();
    if (!m_rsa) {
        log.logError("No public key.");
        return false;
    }
    return shortForm ? m_rsa->toRsaPkcs1PublicKeyDer(out, log) : m_rsa->toRsaPkcs8PublicKeyDer(out, log);
}
