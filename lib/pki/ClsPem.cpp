// PEM container: the block scanner ("-----BEGIN" or "---- BEGIN" armour), the private-key
// blocks ("PRIVATE KEY", "RSA PRIVATE KEY", ...) and the bare-base64 fallback. Decoded key bytes
// stay in secure buffers.
#include "pki/ClsPem.h"

#include <new>
#include <string_view>
#include <vector>

#include "foundation/AsciiChar.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/OpenSshKeyV1.h"
#include "pki/TraditionalPem.h"
#include "pki/Certificate.h"
#include "pki/ClsCert.h"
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

}  // namespace

UnshroudedKey2 *UnshroudedKey2::createNewObject() { return new (std::nothrow) UnshroudedKey2(); }

ClsPem::ClsPem()
{
    m_privateKeys.m_ownsObjects = true;
    m_publicKeys.m_ownsObjects = true;
    m_certs.m_ownsObjects = true;
}

ClsPem::~ClsPem() { clearLists(); }

ClsPem *ClsPem::createNewObject() { return new (std::nothrow) ClsPem(); }

void ClsPem::clearLists()
{
    m_privateKeys.removeAllObjects();
    m_publicKeys.removeAllObjects();
    m_certs.removeAllObjects();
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
        if (!addPemItem(label.getString(), body.getString(), hasKeyAttributes ? keyAttributes.getString() : nullptr,
                        password, log)) {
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

bool ClsPem::addPemItem(const char *label, const char *body, const char *keyAttributes, XString &password, LogBase &log)
{
    LogContextExitor ctx(log, "addPemItem");
    const std::string_view labelView(label ? label : "");
    const std::string_view bodyView(body ? body : "");
    if (log.m_verbose)
        log.logData("itemType", label ? label : "");
    if (asciiEqualsNoCase(labelView, "CERTIFICATE")) {
        CertificateHolder *h = CertificateHolder::createFromPemText(bodyView.data(), static_cast<uint32_t>(bodyView.size()),
                                                                    nullptr);
        if (!h || !m_certs.appendObject(h)) {
            delete h;
            return false;
        }
        // Parsed at once; a certificate that does not parse stays listed (getCert answers null
        // for it) and does not stop the keys and certificates around it.
        if (!h->getCertPtr(log))
            log.logInfo("The certificate block does not parse.");
        return true;
    }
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
            log.logInfo("This kind of PEM block is not kept yet; skipped.");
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
