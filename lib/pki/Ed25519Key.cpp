// The Ed25519 key object and its DER forms.
#include "pki/Ed25519Key.h"

#include <new>

#include "doc/asn1/Asn1.h"
#include "doc/json/ClsJsonObject.h"
#include "doc/xml/ClsXml.h"
#include "foundation/ByteBuilder.h"
#include "foundation/ByteCursor.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "foundation/StringBuffer.h"
#include "pk/Ed25519.h"
#include "pki/X509Oids.h"
#include "text/ContentCoding.h"
#include "text/EncodingByName.h"

namespace {

// The OCTET STRING inside PKCS#8's privateKey octets (RFC 8410 CurvePrivateKey): 04 20.
constexpr unsigned char kCurvePrivateKeyPrefix[2] = {kDerOctetString, 0x20};
// The comment attribute of a version-1 key (PKCS#9 friendlyName).
constexpr std::string_view kOidFriendlyName = "\x2A\x86\x48\x86\xF7\x0D\x01\x09\x14";  // 1.2.840.113549.1.9.20
constexpr const char *kDefaultComment = "ed25519 key";
enum : uint8_t { kDerAttributes = derContext(0, true), kDerPublicKey1 = derContext(1, false) };
enum : int { kEncodingBase64Url = 20 };  // the decoder number that restores '=' padding

// A base64url JWK member into a secure buffer; false when it is missing.
bool jwkMemberBytes(ClsJsonObject &jwk, const char *name, DataBuffer &out, LogBase &log)
{
    LogNull quiet(log);
    orvane::StringBuffer text;
    text.setSecure(true);
    out.m_secure = 1;
    return jwk.sbOfPath(name, text, quiet) && decodeByEncodingCode(kEncodingBase64Url, text, out, false, quiet);
}

bool oidNodeIs(Asn1 *node, std::string_view oid, bool &readable)
{
    DataBuffer content;
    readable = node && node->isOid() && node->getContentBytes(content) && content.getSize() != 0;
    return readable && x509oid::equals({content.getData(), content.getSize()}, oid);
}

bool derivePublicKey(const DataBuffer &seed, DataBuffer &out, LogBase &log)
{
    out.clear();
    unsigned char pub[_ovEd25519::kKeyBytes];
    unsigned char seedCopy[_ovEd25519::kKeyBytes];
    const bool ok = seed.getSize() == _ovEd25519::kKeyBytes &&
                    ed25519PublicFromSeed(seed.getData(), pub, seedCopy, log);
    secureWipe(seedCopy, sizeof seedCopy);
    return ok && out.append(pub, sizeof pub);
}

}  // namespace

_ovEd25519::_ovEd25519() { m_seed.m_secure = 1; }

_ovEd25519::~_ovEd25519() { m_seed.secureClear(); }

_ovEd25519 *_ovEd25519::createNewObject() { return new (std::nothrow) _ovEd25519(); }

void _ovEd25519::clear()
{
    m_seed.secureClear();
    m_public.clear();
}

bool _ovEd25519::copyFrom(const _ovEd25519 &other)
{
    if (&other == this)
        return true;
    clear();
    copyKeyAttributes(other);
    return m_public.appendBuffer(other.m_public) && m_seed.appendBuffer(other.m_seed);
}

bool _ovEd25519::setPublicKey(const unsigned char *key, uint32_t n)
{
    clear();
    return n == kKeyBytes && m_public.append(key, n);
}

bool _ovEd25519::failAt(int point, LogBase &log)
{
    log.logError("Invalid ed25519 ASN.1");
    log.logDataInt("returnPoint", point);
    return false;
}

bool _ovEd25519::loadSeed(const DataBuffer &privateContent, int failPoint, LogBase &log)
{
    ByteCursor c(privateContent.getData(), privateContent.getSize());
    if (c.remaining() == kKeyBytes + 2)
        (void)c.consumeIf(kCurvePrivateKeyPrefix, sizeof kCurvePrivateKeyPrefix);
    if (c.remaining() != kKeyBytes) {
        // The bytes are the private key: only their number is logged.
        log.logDataUint32("privKeyNumBytes", static_cast<uint32_t>(c.remaining()));
        return failAt(failPoint, log);
    }
    m_seed.secureClear();
    return m_seed.append(c.data(), kKeyBytes) && derivePublicKey(m_seed, m_public, log);
}

bool _ovEd25519::loadEd25519Asn(Asn1 *tree, orvane::StringBuffer &comment, LogBase &log)
{
    if (!tree)
        return false;
    LogContextExitor ctx(log, "loadEd25519Asn");
    comment.clear();
    clear();
    Asn1 *e0 = tree->getChild(0);
    if (!e0) {
        log.logError("Invalid ed25519 ASN.1");
        return false;
    }
    bool readable = false;
    if (e0->isSequence()) {
        // SubjectPublicKeyInfo
        Asn1 *oid = e0->getChild(0);
        if (!oid || !oid->isOid())
            return failAt(1, log);
        const bool ed25519 = oidNodeIs(oid, x509oid::kEd25519, readable);
        if (!readable)
            return failAt(2, log);
        if (!ed25519)
            return failAt(3, log);
        Asn1 *bits = tree->getChild(1);
        if (!bits)
            return failAt(4, log);
        if (!bits->isBitString())
            return failAt(5, log);
        DataBuffer key;
        bits->getBitString(key);
        if (key.getSize() != kKeyBytes) {
            log.logError("ed25519 public key is not 32 bytes.");
            return false;
        }
        return m_public.appendBuffer(key);
    }

    // PKCS#8
    Asn1 *alg = tree->getChild(1);
    if (!alg)
        return failAt(6, log);
    Asn1 *oid = alg->getChild(0);
    if (!oid || !oid->isOid())
        return failAt(7, log);
    const bool x25519Form = oidNodeIs(oid, x509oid::kX25519, readable);
    if (!readable)
        return failAt(8, log);
    const bool ed25519Form = oidNodeIs(oid, x509oid::kEd25519, readable);
    if (!x25519Form && !ed25519Form) {
        orvane::StringBuffer text;
        DataBuffer content;
        oid->getContentBytes(content);
        x509oid::toText({content.getData(), content.getSize()}, text);
        log.logDataSb("invalid_oid", text);
        return false;
    }
    Asn1 *priv = tree->getChild(2);
    if (!priv)
        return failAt(x25519Form ? 9 : 12, log);
    DataBuffer octets;
    octets.m_secure = 1;
    if (!priv->getContentBytes(octets))
        return failAt(x25519Form ? 10 : 13, log);
    if (!loadSeed(octets, x25519Form ? 11 : 14, log))
        return false;
    if (x25519Form)
        return true;

    if (Asn1 *attrs = tree->getChild(3)) {
        Asn1 *first = attrs->getChild(0);
        Asn1 *set = first ? first->getChild(1) : nullptr;
        Asn1 *value = set ? set->getChild(0) : nullptr;
        DataBuffer text;
        if (value && value->getContentBytes(text)) {
            while (text.getSize() && text.lastByte() == 0)
                text.shorten(1);
            if (text.getSize()) {
                comment.appendN(text.getData(), text.getSize());
                log.logDataSb("ed25519_key_comment", comment);
            }
        }
    }
    if (Asn1 *pub = tree->getChild(4)) {
        DataBuffer stored;
        if (pub->getContentBytes(stored)) {
            if (stored.getSize() == kKeyBytes + 1)
                stored.removeHead(1);
            if (stored.getSize() != kKeyBytes)
                return failAt(15, log);
            if (!stored.equals(m_public)) {
                log.logError("Computed ed25519 public key does not equal the PKCS8 stored public key");
                log.logDataBufferHex("storedPubKey", stored);
                log.logDataBufferHex("computedPubKey", m_public);
                clear();
                return false;
            }
        }
    }
    return true;
}

bool _ovEd25519::toEd25519PublicKeyDer(DataBuffer &out, LogBase &log) const
{
    out.clear();
    if (m_public.getSize() != kKeyBytes) {
        log.logError("ed25519 is missing the public key.");
        return false;
    }
    ByteBuilder b(out);
    const auto spki = b.derOpen(kDerSequence);
    const auto alg = b.derOpen(kDerSequence);
    b.der(kDerOid, x509oid::bytes(x509oid::kEd25519));
    b.derClose(alg);
    const auto bits = b.derOpen(kDerBitString);
    b.u8(0);
    b.bytes(m_public.getData(), m_public.getSize());
    b.derClose(bits);
    return b.derClose(spki) && b.ok();
}

bool _ovEd25519::toEd25519Pkcs8PrivateKeyDer(bool withPublicAndComment, const char *comment, DataBuffer &out,
                                             LogBase &log) const
{
    LogContextExitor ctx(log, "toEd25519Pkcs8PrivateKeyDer");
    out.secureClear();
    out.m_secure = 1;
    if (m_seed.getSize() != kKeyBytes)
        return false;
    if (withPublicAndComment && m_public.getSize() != kKeyBytes) {
        log.logError("ed25519 is missing the public key.");
        return false;
    }
    const unsigned char version = withPublicAndComment ? 1 : 0;
    ByteBuilder b(out);
    const auto top = b.derOpen(kDerSequence);
    b.der(kDerInteger, &version, 1);
    const auto alg = b.derOpen(kDerSequence);
    b.der(kDerOid, x509oid::bytes(x509oid::kEd25519));
    b.derClose(alg);
    const auto priv = b.derOpen(kDerOctetString);
    b.der(kDerOctetString, m_seed.getData(), m_seed.getSize());
    b.derClose(priv);
    if (withPublicAndComment) {
        const char *text = comment && *comment ? comment : kDefaultComment;
        const auto attrs = b.derOpen(kDerAttributes);
        const auto attr = b.derOpen(kDerSequence);
        b.der(kDerOid, x509oid::bytes(kOidFriendlyName));
        const auto set = b.derOpen(kDerSet);
        b.der(kDerUtf8String, text, std::char_traits<char>::length(text));
        b.derClose(set);
        b.derClose(attr);
        b.derClose(attrs);
        const auto pub = b.derOpen(kDerPublicKey1);
        b.u8(0);
        b.bytes(m_public.getData(), m_public.getSize());
        b.derClose(pub);
    }
    return b.derClose(top) && b.ok();
}

bool _ovEd25519::toEd25519PrivateKeyDer(DataBuffer &out, LogBase &log) const
{
    LogContextExitor ctx(log, "toEd25519PrivateKeyDer");
    out.secureClear();
    out.m_secure = 1;
    if (m_seed.getSize() != kKeyBytes) {
        log.logError("ed25519 private key should be 32 bytes in size.");
        return false;
    }
    const unsigned char version = 0;
    ByteBuilder b(out);
    const auto top = b.derOpen(kDerSequence);
    b.der(kDerInteger, &version, 1);
    const auto alg = b.derOpen(kDerSequence);
    b.der(kDerOid, x509oid::bytes(x509oid::kX25519));
    b.derClose(alg);
    const auto priv = b.derOpen(kDerOctetString);
    b.der(kDerOctetString, m_seed.getData(), m_seed.getSize());
    b.derClose(priv);
    return b.derClose(top) && b.ok();
}

bool _ovEd25519::acceptPair(const DataBuffer &seed, const DataBuffer &stated, const char *form, LogBase &log)
{
    clear();
    if (!m_seed.appendBuffer(seed) || !derivePublicKey(m_seed, m_public, log)) {
        clear();
        return false;
    }
    if (!stated.equals(m_public)) {
        log.logError("Computed ed25519 public key does not equal the stored public key");
        log.logData("keyForm", form);
        log.logDataBufferHex("storedPubKey", stated);
        log.logDataBufferHex("computedPubKey", m_public);
        clear();
        return false;
    }
    return true;
}

bool _ovEd25519::ed25519_loadAnyXml(ClsXml &xml, LogBase &log)
{
    LogContextExitor ctx(log, "ed25519_loadAnyXml");
    clear();
    orvane::StringBuffer text;
    text.setSecure(true);
    xml.getContentSb(text);
    DataBuffer bytes;
    bytes.m_secure = 1;
    if (text.length() != 0 && !ContentCoding::decodeBase64ToDb(text.getString(), text.length(), bytes)) {
        log.logError("Content was not properly base64 encoded.");
        return false;
    }
    if (bytes.getSize() == kKeyBytes)
        return m_public.appendBuffer(bytes);
    if (bytes.getSize() != 2 * kKeyBytes) {
        log.logError("Unexpected number of key bytes");
        log.logDataUint32("numBytes", bytes.getSize());
        return false;
    }
    DataBuffer seed, stated;
    seed.m_secure = 1;
    seed.append(bytes.getData(), kKeyBytes);
    stated.append(bytes.getData() + kKeyBytes, kKeyBytes);
    return acceptPair(seed, stated, "xml", log);
}

bool _ovEd25519::loadAnyJwk_ed25519(ClsJsonObject &jwk, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyJwk_ed25519");
    clear();
    LogNull quiet(log);
    orvane::StringBuffer crv;
    if (!jwk.sbOfPath("crv", crv, quiet)) {
        log.logError("JWK crv member in OKP key is missing");
        return false;
    }
    if (!crv.equalsNoCase("Ed25519")) {
        log.logError("Unsupported OKP curve name");
        log.logDataSb("crv", crv);
        return false;
    }
    DataBuffer pub;
    if (!jwkMemberBytes(jwk, "x", pub, log) || pub.getSize() != kKeyBytes) {
        log.logError("JWK x member of an Ed25519 key is missing or not 32 bytes");
        log.logDataUint32("numBytes", pub.getSize());
        return false;
    }
    if (!jwk.hasMember("d", quiet))
        return m_public.appendBuffer(pub);
    DataBuffer seed;
    if (!jwkMemberBytes(jwk, "d", seed, log) || seed.getSize() != kKeyBytes) {
        // The seed's size only: the member is secret.
        log.logError("JWK d member of an Ed25519 key is not 32 bytes");
        log.logDataUint32("numBytes", seed.getSize());
        return false;
    }
    return acceptPair(seed, pub, "jwk", log);
}
