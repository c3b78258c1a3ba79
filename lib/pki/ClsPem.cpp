// PEM container: the block scanner ("-----BEGIN" or "---- BEGIN" armour), the blocks it keeps
// (private and public keys, certificates, PKCS#7 bundles, requests, CRLs), the bare-base64
// fallback, and the writer. Decoded key bytes stay in secure buffers.
#include "pki/ClsPem.h"

#include <new>
#include <string_view>
#include <vector>

#include "foundation/AsciiChar.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/Certificate.h"
#include "pki/ClsCert.h"
#include "pki/ClsPrivateKey.h"
#include "pki/DistinguishedName.h"
#include "pki/OpenSshKeyV1.h"
#include "pki/SafeBagAttributes.h"
#include "pki/TraditionalPem.h"
#include "services/ProgressMonitor.h"
#include "text/ContentCoding.h"

namespace {

constexpr std::string_view kBegin5 = "-----BEGIN";
constexpr std::string_view kBegin4 = "---- BEGIN";
constexpr std::string_view kEnd5 = "-----END";
constexpr std::string_view kEnd4 = "---- END";
constexpr std::string_view kDelim5 = "-----";
constexpr std::string_view kDelim4 = " ----";
constexpr size_t kMarkerLen = 10;  // both BEGIN markers
constexpr size_t kDelimLen = 5;

// The five-dash marker, else the four-dash one, from `from`; delim is the closing run that goes
// with the form found.
size_t findMarker(std::string_view all, std::string_view five, std::string_view four, size_t from,
                  std::string_view &delim)
{
    size_t at = all.find(five, from);
    delim = kDelim5;
    if (at == std::string_view::npos) {
        at = all.find(four, from);
        delim = kDelim4;
    }
    return at;
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front(), BlankSet::SpaceTabCrLf))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back(), BlankSet::SpaceTabCrLf))
        s.remove_suffix(1);
    return s;
}

struct SecureBytes : DataBuffer {
    SecureBytes() { m_secure = 1; }
};

enum : uint32_t { kPemLineChars = 64 };

// A stored base64 body re-encoded in 64-character lines between its BEGIN and END lines.
bool appendBodyBlock(const orvane::StringBuffer &body, const char *label, orvane::StringBuffer &out)
{
    DataBuffer der;
    if (!ContentCoding::decodeBase64ToDb(body.getString(), body.length(), der))
        return false;
    if (out.length() && !out.endsWith("\r\n"))
        out.append("\r\n");
    out.append("-----BEGIN ");
    out.append(label);
    out.append("-----\r\n");
    orvane::StringBuffer b64;
    ContentCoding::encodeBase64(der.getData(), der.getSize(), b64);
    for (uint32_t i = 0; i < b64.length(); i += kPemLineChars) {
        const uint32_t n = b64.length() - i < kPemLineChars ? b64.length() - i : kPemLineChars;
        out.appendN(b64.getString() + i, n);
        out.append("\r\n");
    }
    while (out.endsWith("\r\n\r\n"))
        out.shorten(2);
    out.append("-----END ");
    out.append(label);
    out.append("-----\r\n");
    return true;
}

bool isPkcs1(const orvane::StringBuffer &format) { return format.equalsNoCase("pkcs1"); }

}  // namespace

UnshroudedKey2 *UnshroudedKey2::createNewObject() { return new (std::nothrow) UnshroudedKey2(); }

ClsPem::ClsPem()
{
    m_privateKeys.m_ownsObjects = true;
    m_publicKeys.m_ownsObjects = true;
    m_certs.m_ownsObjects = true;
    m_csrs.m_ownsObjects = true;
    m_crls.m_ownsObjects = true;
    m_publicKeyFormat.setString("pkcs8");
    m_privateKeyFormat.setString("pkcs8");
}

ClsPem::~ClsPem() { clearLists(); }

ClsPem *ClsPem::createNewObject() { return new (std::nothrow) ClsPem(); }

void ClsPem::clearLists()
{
    m_privateKeys.removeAllObjects();
    m_publicKeys.removeAllObjects();
    m_certs.removeAllObjects();
    m_csrs.removeAllSbs();
    m_crls.removeAllSbs();
}

void ClsPem::addToRepository(Certificate *cert, LogBase &log)
{
    if (SystemCerts *repository = getSystemCerts(); repository && cert)
        repository->addCertificate_2(cert, log);
}

int ClsPem::getNumCerts()
{
    CritSecExitor cs(this);
    return m_certs.getSize();
}

Certificate *ClsPem::getCertificate(int index, LogBase &log)
{
    CritSecExitor cs(this);
    return CertificateHolder::getNthCert(m_certs, index, log);
}

ClsCert *ClsPem::getCert(int index, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "getCert");
    log.logDataInt("index", index);
    Certificate *cert = getCertificate(index, log);
    if (!cert)
        return nullptr;
    {
        LogContextExitor pairing(log, "findAndCopyPrivateKeyToCert");
        orvane::StringBuffer certId;
        if (cert->getPublicKeyText(certId, log)) {
            for (int i = 0; i < m_privateKeys.getSize(); ++i) {
                auto *entry = static_cast<UnshroudedKey2 *>(m_privateKeys.elementAt(i));
                orvane::StringBuffer keyId;
                if (entry && entry->m_key.getPublicKeyIdentity(keyId) && keyId.equalsSbNoCase(certId)) {
                    cert->setPrivateKey(entry->m_key, log);
                    break;
                }
            }
        }
    }
    return ClsCert::createFromCert(cert, log);
}

bool ClsPem::loadP7b(const DataBuffer &der, ProgressMonitor *pm, LogBase &log)
{
    LogContextExitor ctx(log, "loadP7b");
    if (!m_appendMode)
        clearLists();
    std::vector<DerBytes> certs;
    if (!pkcs7Certificates({der.getData(), der.getSize()}, certs, log)) {
        log.logError("ASN.1 does not seem to be PKCS7 (p7b).");
        return false;
    }
    if (log.m_verbose)
        log.logDataInt("numPkcs7Certs", static_cast<int>(certs.size()));
    for (const DerBytes &c : certs) {
        if (log.m_verbose)
            log.logInfo("Loading PKCS7 (p7b) certificate...");
        CertificateHolder *h = CertificateHolder::createFromDer(c.data(), static_cast<uint32_t>(c.size()), log);
        if (!h) {
            log.logError("Failed to create cert from DER.");
            return false;
        }
        if (!m_certs.appendObject(h)) {
            delete h;
            return false;
        }
        addToRepository(h->getCertPtr(log), log);
        if (pm && pm->abortCheck(log)) {
            log.logError("Aborted by application.");
            return false;
        }
    }
    return true;
}

int ClsPem::getNumPublicKeys()
{
    CritSecExitor cs(this);
    return m_publicKeys.getSize();
}

int ClsPem::getNumPrivateKeys()
{
    CritSecExitor cs(this);
    return m_privateKeys.getSize();
}

bool ClsPem::clsLoadPem(XString &text, XString &password, ProgressMonitor *pm, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "clsLoadPem");
    if (!m_appendMode)
        clearLists();
    const orvane::StringBuffer &sb = text.getUtf8Sb();
    const std::string_view all(sb.getString() ? sb.getString() : "", sb.length());
    bool result = true;
    int numBlocks = 0;
    size_t pos = 0;
    while (pos < all.size()) {
        std::string_view delim;
        const size_t begin = findMarker(all, kBegin5, kBegin4, pos, delim);
        if (begin == std::string_view::npos) {
            if (log.m_verbose)
                log.logInfo("No more -----BEGIN's found.");
            break;
        }
        ++numBlocks;
        // Attribute lines count for this block only when they come before its BEGIN line.
        const size_t keyAttrAt = all.substr(pos, begin - pos).find("Key Attributes");
        const size_t keyAttrPos = keyAttrAt == std::string_view::npos ? keyAttrAt : pos + keyAttrAt;
        const size_t bagAttrAt = all.substr(pos, begin - pos).find("Bag Attributes");
        const size_t beginLineEnd = all.find(delim, begin + 1);
        if (beginLineEnd == std::string_view::npos || beginLineEnd < begin + kMarkerLen) {
            if (log.m_verbose)
                log.logInfo("End of BEGIN found.");
            break;
        }
        size_t bodyStart = beginLineEnd + kDelimLen;
        while (bodyStart < all.size() && isBlank(all[bodyStart], BlankSet::SpaceTabCrLf))
            ++bodyStart;
        std::string_view endDelim;
        const size_t end = findMarker(all, kEnd5, kEnd4, bodyStart, endDelim);
        if (end == std::string_view::npos) {
            if (log.m_verbose)
                log.logInfo("No -----END found.");
            break;
        }
        const size_t endLineEnd = all.find(endDelim, end + 1);
        if (endLineEnd == std::string_view::npos) {
            if (log.m_verbose)
                log.logInfo("No end of END found.");
            break;
        }
        orvane::StringBuffer label, body, keyAttributes;
        const std::string_view labelView = trimmed(all.substr(begin + kMarkerLen, beginLineEnd - (begin + kMarkerLen)));
        label.appendN(labelView.data(), static_cast<uint32_t>(labelView.size()));
        log.logDataSb("itemType", label);
        const std::string_view bodyView = trimmed(all.substr(bodyStart, end - bodyStart));
        body.setSecure(true);
        body.appendN(bodyView.data(), static_cast<uint32_t>(bodyView.size()));
        const bool hasKeyAttributes = keyAttrPos != std::string_view::npos;
        if (hasKeyAttributes)
            keyAttributes.appendN(all.data() + keyAttrPos, static_cast<uint32_t>(begin - keyAttrPos));
        // The bag block is read from its heading on; its reader stops at the block's end.
        const char *bagAttributes = bagAttrAt == std::string_view::npos ? nullptr : all.data() + pos + bagAttrAt;
        if (!addPemItem(label.getString(), body.getString(), bagAttributes,
                        hasKeyAttributes ? keyAttributes.getString() : nullptr, password, log)) {
            log.logError("Failed to add PEM item.");
            result = false;
        }
        if (pm && pm->abortCheck(log)) {
            log.logError("Aborted by application.");
            return false;
        }
        pos = endLineEnd + kDelimLen;
    }
    if (numBlocks > 0)
        return result;

    // No armour at all: the text is the base64 of one DER key.
    SecureBytes der;
    if (!ContentCoding::decodeBase64ToDb(all.data(), static_cast<uint32_t>(all.size()), der))
        return false;
    _ovPublicKey *key = nullptr;
    UnshroudedKey2 *entry = UnshroudedKey2::createNewObject();
    if (!entry)
        return false;
    key = &entry->m_key;
    // The parse goes to the container's own log, as the caller asked for a PEM load.
    if (!key->loadAnyDer(der, m_log)) {
        delete entry;
        return false;
    }
    if (!key->isPrivateKey()) {
        _ovPublicKey *pub = _ovPublicKey::createNewObject();
        const bool kept = pub && pub->copyFrom(*key, log) && m_publicKeys.appendObject(pub);
        if (!kept)
            delete pub;
        delete entry;
        return kept;
    }
    if (!m_privateKeys.appendObject(entry)) {
        delete entry;
        return false;
    }
    return true;
}

bool ClsPem::addPemItem(const char *label, const char *body, const char *bagAttributes, const char *keyAttributes,
                        XString &password, LogBase &log)
{
    LogContextExitor ctx(log, "addPemItem");
    const std::string_view labelView(label ? label : "");
    const std::string_view bodyView(body ? body : "");
    if (log.m_verbose)
        log.logData("itemType", label ? label : "");
    if (asciiEqualsNoCase(labelView, "CERTIFICATE")) {
        CertificateHolder *h = CertificateHolder::createFromPemText(bodyView.data(), static_cast<uint32_t>(bodyView.size()),
                                                                    getSystemCerts());
        if (!h || !m_certs.appendObject(h)) {
            delete h;
            return false;
        }
        // Parsed at once; a certificate that does not parse stays listed (getCert answers null
        // for it) and does not stop the keys and certificates around it.
        Certificate *cert = h->getCertPtr(log);
        if (!cert) {
            log.logInfo("The certificate block does not parse.");
            return true;
        }
        addToRepository(cert, log);
        return !bagAttributes || setBagAttributes(cert->bagAttributes(), bagAttributes, log);
    }
    if (asciiFindNoCase(labelView, "CERTIFICATE REQUEST") != std::string_view::npos)
        return m_csrs.appendString(body ? body : "");
    if (asciiEqualsNoCase(labelView, "X509 CRL"))
        return m_crls.appendString(body ? body : "");
    if (asciiEqualsNoCase(labelView, "PKCS7")) {
        DataBuffer der;
        if (!ContentCoding::decodeBase64ToDb(bodyView.data(), static_cast<uint32_t>(bodyView.size()), der)) {
            log.logError("Failed to base64 decode");
            return false;
        }
        const bool append = m_appendMode;
        m_appendMode = true;
        const bool ok = loadP7b(der, nullptr, log);
        m_appendMode = append;
        return ok;
    }
    if (asciiEqualsNoCase(labelView, "PUBLIC KEY") || asciiEqualsNoCase(labelView, "RSA PUBLIC KEY")) {
        SecureBytes der;
        if (!ContentCoding::decodeBase64ToDb(bodyView.data(), static_cast<uint32_t>(bodyView.size()), der)) {
            log.logError("Failed to base64 decode");
            return false;
        }
        _ovPublicKey *pub = _ovPublicKey::createNewObject();
        if (!pub)
            return false;
        if (!pub->loadAnyDer(der, log)) {
            log.logError("Failed to load public key");
            delete pub;
            return false;
        }
        if (!m_publicKeys.appendObject(pub)) {
            delete pub;
            return false;
        }
        return true;
    }
    if (asciiFindNoCase(labelView, "PRIVATE KEY") == std::string_view::npos) {
        if (log.m_verbose)
            log.logInfo("PEM block of this kind ignored.");
        return true;
    }
    SecureBytes der;
    bool decoded = false;
    if (bodyView.find(':') != std::string_view::npos) {
        // Header lines ("Proc-Type", "DEK-Info") mark the traditional encrypted form.
        decoded = decryptPem(body, password.getUtf8(), der, log);
        if (!decoded) {
            log.logError("Failed to decrypt OPENSSH PEM.");
            log.logInfo("Assuming this is not encrypted...");
        }
    }
    if (!decoded && !ContentCoding::decodeBase64ToDb(bodyView.data(), static_cast<uint32_t>(bodyView.size()), der))
        return false;
    UnshroudedKey2 *entry = UnshroudedKey2::createNewObject();
    if (!entry)
        return false;
    bool loaded = false;
    static constexpr char kOpenSshMagic[] = "openssh-key-v1";
    if (der.getSize() >= sizeof(kOpenSshMagic) - 1 &&
        std::string_view(reinterpret_cast<const char *>(der.getData()), sizeof(kOpenSshMagic) - 1) == kOpenSshMagic) {
        log.logInfo("This is an openssh-key-v1 key...");
        loaded = loadOpenSshKeyV1(entry->m_key, der, password.getUtf8(), log);
    } else {
        loaded = entry->m_key.loadAnyDerPw(der, password.getUtf8(), log);
        // A public key under a private-key label is no private key: the list holds only keys
        // that can sign.
        if (loaded && !entry->m_key.isPrivateKey()) {
            log.logError("The block holds a public key, not a private key.");
            loaded = false;
        }
        if (loaded && keyAttributes)
            entry->m_key.setKeyAttributesText(keyAttributes, log);
        if (loaded && bagAttributes && !setBagAttributes(entry->m_key.bagAttributes(), bagAttributes, log))
            loaded = false;
    }
    if (!loaded) {
        log.logError("Failed to load private key...");
        delete entry;
        return false;
    }
    if (!m_privateKeys.appendObject(entry)) {
        delete entry;
        return false;
    }
    return true;
}

bool ClsPem::loadPrivateKey(int index, _ovPublicKey &out, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "loadPrivateKey");
    out.clear();
    auto *entry = static_cast<UnshroudedKey2 *>(m_privateKeys.elementAt(index));
    if (!entry)
        return false;
    return out.copyFrom(entry->m_key, log);
}

bool ClsPem::getFirstValidPrivateKey(_ovPublicKey &out, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "getFirstValidPrivateKey");
    if (m_privateKeys.getSize() == 0)
        return false;
    return loadPrivateKey(0, out, log);
}

bool ClsPem::getFirstValidPublicKey(_ovPublicKey &out, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "getFirstValidPublicKey");
    if (auto *pub = static_cast<_ovPublicKey *>(m_publicKeys.elementAt(0))) {
        LogContextExitor load(log, "loadPublicKey");
        out.clear();
        DataBuffer der;
        return pub->toPubKeyDer(true, der, log) && out.loadAnyDer(der, log);
    }
    if (m_privateKeys.getSize() > 0)
        return loadPrivateKey(0, out, log);
    return false;
}

ClsPrivateKey *ClsPem::getClsPrivateKey(int index, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "getClsPrivateKey");
    auto *entry = static_cast<UnshroudedKey2 *>(m_privateKeys.elementAt(index));
    if (!entry)
        return nullptr;
    SecureBytes der;
    if (!entry->m_key.toPrivKeyDer(true, der, log))
        return nullptr;
    ClsPrivateKey *key = ClsPrivateKey::create();
    if (!key)
        return nullptr;
    if (!key->loadAnyDer(der, log)) {
        key->decRefCount();
        return nullptr;
    }
    return key;
}

int ClsPem::getNumCsrs()
{
    CritSecExitor cs(this);
    return m_csrs.getSize();
}

int ClsPem::getNumCrls()
{
    CritSecExitor cs(this);
    return m_crls.getSize();
}

bool ClsPem::toPem(bool withAttributes, bool noKeys, bool noCerts, bool onlyFirstCert, const char *encryptionAlgorithm,
                   XString &password, orvane::StringBuffer &out, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "toPem");
    password.setSecureX(true);
    out.clear();
    if (!noKeys) {
        const bool pkcs1Public = isPkcs1(m_publicKeyFormat);
        log.logDataInt("numPublicKeys", m_publicKeys.getSize());
        for (int i = 0; i < m_publicKeys.getSize(); ++i) {
            auto *pub = static_cast<_ovPublicKey *>(m_publicKeys.elementAt(i));
            if (!pub || !pub->toPublicKeyPem(pkcs1Public, out, log))
                return false;
        }
        const bool traditional = isPkcs1(m_privateKeyFormat);
        const bool encrypt = encryptionAlgorithm && *encryptionAlgorithm;
        log.logDataInt("numPrivateKeys", m_privateKeys.getSize());
        for (int i = 0; i < m_privateKeys.getSize(); ++i) {
            auto *entry = static_cast<UnshroudedKey2 *>(m_privateKeys.elementAt(i));
            if (!entry)
                return false;
            _ovPublicKey &key = entry->m_key;
            if (withAttributes &&
                (!exportPemBagAttributes(key.bagAttributes(), out, log) || !key.appendKeyAttributesText(out, log)))
                return false;
            if (!encrypt) {
                if (!key.toPrivateKeyPem(traditional, out, log))
                    return false;
                continue;
            }
            int32_t cipherId = 0, keyBits = 0;
            uint32_t ivLength = 0;
            pemEncryptionChoice(encryptionAlgorithm, cipherId, keyBits, ivLength);
            if (!toPrivateKeyEncryptedPem(key, traditional, password.getUtf8(), cipherId, keyBits, ivLength, out, log))
                return false;
        }
    }
    log.logDataInt("numCsrs", m_csrs.getSize());
    for (int i = 0; i < m_csrs.getSize(); ++i) {
        orvane::StringBuffer *body = m_csrs.sbAt(i);
        if (!body || !appendBodyBlock(*body, "CERTIFICATE REQUEST", out))
            return false;
    }
    log.logDataInt("numCrls", m_crls.getSize());
    for (int i = 0; i < m_crls.getSize(); ++i) {
        orvane::StringBuffer *body = m_crls.sbAt(i);
        if (!body || !appendBodyBlock(*body, "X509 CRL", out))
            return false;
    }
    if (noCerts)
        return true;
    int numCerts = m_certs.getSize();
    log.logDataInt("numCerts", numCerts);
    if (onlyFirstCert && numCerts > 1) {
        log.logInfo("Only exporting the client cert...");
        numCerts = 1;
    }
    for (int i = 0; i < numCerts; ++i) {
        LogContextExitor certCtx(log, "certificate");
        Certificate *cert = CertificateHolder::getNthCert(m_certs, i, log);
        if (!cert)
            return false;
        XString subject, issuer;
        cert->getSubjectDN(subject, log);
        cert->getIssuerDN(issuer, log);
        log.logData("subjectDN", subject.getUtf8());
        log.logData("issuerDN", issuer.getUtf8());
        convertDnSlashForm(subject);
        convertDnSlashForm(issuer);
        if (withAttributes) {
            if (cert->bagAttributes().hasAny() && !exportPemBagAttributes(cert->bagAttributes(), out, log))
                return false;
            if (!subject.isEmpty()) {
                out.append("subject=/");
                out.append(subject.getUtf8());
                out.append("\r\n");
            }
            if (!issuer.isEmpty() && !cert->isSelfIssued(log)) {
                out.append("issuer=/");
                out.append(issuer.getUtf8());
                out.append("\r\n");
            }
        }
        if (!cert->appendPem(out))
            return false;
    }
    return true;
}

bool ClsPem::getAsText(XString &out)
{
    CritSecExitor cs(this);
    LogNull quiet;
    orvane::StringBuffer text;
    XString noPassword;
    out.clear();
    if (!toPem(false, false, false, false, "", noPassword, text, quiet))
        return false;
    out.appendUtf8N(text.getString(), text.length());
    return true;
}
