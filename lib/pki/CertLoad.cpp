// Certificates from every input form: DER and PKCS#7 DER, PEM (one certificate, a PKCS#7 block,
// or several certificates and keys), PEM base64-encoded once more, bare base64 and UTF-16LE
// base64 text. Every route ends in certCreateFromDer, but the one from a store's context.
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/Certificate.h"
#include "pki/ClsPem.h"
#include "pki/SystemCerts.h"
#include "pki/windows/MsCertificate.h"
#include "pki/windows/MsKeyExport.h"
#include "text/ContentCoding.h"

namespace {

constexpr std::string_view kBeginCert = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kBeginPkcs7 = "-----BEGIN PKCS7-----";
constexpr std::string_view kEnd = "-----END";
constexpr std::string_view kPrivateKeyEnd = "PRIVATE KEY-----";
constexpr std::string_view kEncryptedKeyEnd = "ENCRYPTED PRIVATE KEY-----";
// A second BEGIN line counts only this far past the first.
constexpr size_t kSecondMarkerDistance = 10;
constexpr unsigned char kUtf16LeBom[2] = {0xFF, 0xFE};

bool isPemSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The base64 body after a BEGIN marker at `at`, decoded; false when it is not base64.
bool decodePemBody(std::string_view text, size_t at, size_t markerLen, DataBuffer &out)
{
    size_t body = at + markerLen;
    while (body < text.size() && isPemSpace(text[body]))
        ++body;
    size_t end = text.find(kEnd, body);
    if (end == std::string_view::npos)
        end = text.size();
    return ContentCoding::decodeBase64ToDb(text.data() + body, static_cast<uint32_t>(end - body), out) &&
           out.getSize() != 0;
}

bool hasSecond(std::string_view text, std::string_view marker)
{
    const size_t first = text.find(marker);
    return first != std::string_view::npos && text.find(marker, first + kSecondMarkerDistance) != std::string_view::npos;
}

}  // namespace

Certificate *certCreateFromDer(const unsigned char *der, uint32_t n, SystemCerts *repository, LogBase &log)
{
    LogContextExitor ctx(log, "certCreateFromDer");
    Certificate *cert = Certificate::createNew();
    if (cert && !cert->loadX509(der, n, repository, log)) {
        cert->decRefCount();
        cert = nullptr;
    }
    return cert;
}

Certificate *createFromPemCertificate(const char *text, uint32_t n, SystemCerts *repository, LogBase &log)
{
    LogContextExitor ctx(log, "createFromPemCertificate");
    DataBuffer current;
    current.append(text, text ? n : 0);
    // A PEM that was base64-encoded once more decodes to PEM text again; every round shrinks the
    // text, so the loop ends.
    for (;;) {
        const std::string_view view(reinterpret_cast<const char *>(current.getData()), current.getSize());
        const size_t at = view.find(kBeginCert);
        if (at == std::string_view::npos) {
            log.logError("Did not find -----BEGIN CERTIFICATE-----");
            return nullptr;
        }
        DataBuffer der;
        if (!decodePemBody(view, at, kBeginCert.size(), der)) {
            log.logError("Decode from base64 failed.");
            return nullptr;
        }
        const std::string_view inner(reinterpret_cast<const char *>(der.getData()), der.getSize());
        if (inner.find(kBeginCert) == std::string_view::npos)
            return certCreateFromDer(der.getData(), der.getSize(), repository, log);
        current.takeBuffer(der);
    }
}

Certificate *certCreateFromPkcs7Pem(const char *text, uint32_t n, SystemCerts *repository, LogBase &log)
{
    LogContextExitor ctx(log, "certCreateFromPkcs7Pem");
    const std::string_view view(text ? text : "", text ? n : 0);
    if (view.substr(0, kBeginPkcs7.size()) != kBeginPkcs7)
        return nullptr;
    DataBuffer der;
    if (!decodePemBody(view, 0, kBeginPkcs7.size(), der)) {
        log.logError("Decode from base64 failed.");
        return nullptr;
    }
    return certCreateFromDer(der.getData(), der.getSize(), repository, log);
}

Certificate *certCreateFromText(const char *text, uint32_t n, SystemCerts *repository, LogBase &log)
{
    if (!text || n == 0)
        return nullptr;
    const std::string_view view(text, n);
    if (view.find(kBeginCert) != std::string_view::npos)
        return createFromPemCertificate(text, n, repository, log);
    if (view.substr(0, kBeginPkcs7.size()) == kBeginPkcs7)
        return certCreateFromPkcs7Pem(text, n, repository, log);
    DataBuffer bytes;
    if (!ContentCoding::decodeBase64ToDb(text, n, bytes) || bytes.getSize() == 0)
        return nullptr;
    // Decoding shrinks the input, so base64 inside base64 ends.
    return createFromBinary(bytes.getData(), bytes.getSize(), repository, log);
}

Certificate *createFromBinary(const unsigned char *bytes, uint32_t n, SystemCerts *repository, LogBase &log)
{
    LogContextExitor ctx(log, "createFromBinary");
    if (!bytes || n == 0)
        return nullptr;
    const std::string_view text(reinterpret_cast<const char *>(bytes), n);
    const bool multipleCerts = hasSecond(text, kBeginCert);
    const bool multiplePkcs7 = hasSecond(text, kBeginPkcs7);
    if (multipleCerts)
        log.logInfo("PEM has multiple certificates.");
    if (multiplePkcs7)
        log.logInfo("PEM has multiple PKCS7 certificates.");
    const bool plainKey =
        text.find(kPrivateKeyEnd) != std::string_view::npos && text.find(kEncryptedKeyEnd) == std::string_view::npos;
    if (plainKey)
        log.logInfo("PEM has an unencrypted private key.");
    if (plainKey || multipleCerts || multiplePkcs7) {
        ClsPem *pem = ClsPem::createNewObject();
        if (!pem)
            return nullptr;
        _clsOwner owner(pem);
        XString pemText, password;
        pemText.appendUtf8N(text.data(), n);
        if (!pem->clsLoadPem(pemText, password, nullptr, log)) {
            log.logError("Failed to load PEM");
            return nullptr;
        }
        return createFromPemMultiple(*pem, repository, log);
    }
    const size_t cert = text.find(kBeginCert);
    if (cert != std::string_view::npos) {
        log.logInfo("Found -----BEGIN CERTIFICATE-----");
        return createFromPemCertificate(text.data() + cert, static_cast<uint32_t>(n - cert), repository, log);
    }
    const size_t p7 = text.find(kBeginPkcs7);
    if (p7 != std::string_view::npos) {
        log.logInfo("Found -----BEGIN PKCS7-----");
        return certCreateFromPkcs7Pem(text.data() + p7, static_cast<uint32_t>(n - p7), repository, log);
    }
    if (ContentCoding::isBase64Text(bytes, n)) {
        log.logInfo("Loading cert from base64...");
        return certCreateFromText(text.data(), n, repository, log);
    }
    if (n > sizeof kUtf16LeBom && bytes[0] == kUtf16LeBom[0] && bytes[1] == kUtf16LeBom[1] &&
        ContentCoding::isBase64TextUtf16(bytes, n)) {
        log.logInfo("Loading cert from Utf16LE base64...");
        orvane::StringBuffer utf8;
        for (uint32_t i = sizeof kUtf16LeBom; i + 1 < n; i += 2)
            utf8.appendChar(static_cast<char>(bytes[i]));  // every unit was checked to be ASCII
        return certCreateFromText(utf8.getString(), utf8.length(), repository, log);
    }
    return certCreateFromDer(bytes, n, repository, log);
}

Certificate *createFromPemMultiple(ClsPem &pem, SystemCerts *repository, LogBase &log)
{
    LogContextExitor ctx(log, "createFromPemMultiple");
    struct KeyWithId {
        _ovPublicKey key;
        orvane::StringBuffer id;
    };
    const int numKeys = pem.getNumPrivateKeys();
    log.logDataInt("numKeys", numKeys);
    std::vector<std::unique_ptr<KeyWithId>> keys;
    for (int i = 0; i < numKeys; ++i) {
        auto k = std::make_unique<KeyWithId>();
        if (!pem.loadPrivateKey(i, k->key, log))
            return nullptr;
        k->key.getPublicKeyIdentity(k->id);
        k->key.logKeyType(log);
        keys.push_back(std::move(k));
    }

    const int numCerts = pem.getNumCerts();
    log.logDataInt("numCerts", numCerts);
    Certificate *primary = nullptr;
    _ovPublicKey *primaryKey = nullptr;
    for (int i = 0; i < numCerts; ++i) {
        Certificate *cert = pem.getCertificate(i, log);
        if (!cert)
            continue;
        XString dn;
        cert->getSubjectDN(dn, log);
        log.logDataX("subjectDN", dn);
        orvane::StringBuffer certId;
        if (!cert->getPublicKeyText(certId, log)) {
            log.logError("Unable to get the certificate public key information...");
            continue;
        }
        _ovPublicKey *match = nullptr;
        for (auto &k : keys) {
            if (k->id.equalsSbNoCase(certId)) {
                match = &k->key;
                break;
            }
        }
        if (match) {
            log.logDataX("hasPrivateKey", dn);
            cert->setPrivateKey(*match, log);
        }
        // The primary is the first certificate with a key, else the last one; the others go to
        // the repository.
        if (!primary) {
            primary = cert;
            primaryKey = match;
        } else if (!primaryKey) {
            if (repository)
                repository->addCertificate_2(primary, log);
            primary = cert;
            primaryKey = match;
        } else if (repository) {
            repository->addCertificate_2(cert, log);
        }
    }
    if (!primary)
        return nullptr;
    DataBuffer der;
    if (!primary->getDer(der)) {
        log.logError("Failed to get primary cert DER.");
        return nullptr;
    }
    Certificate *result = certCreateFromDer(der.getData(), der.getSize(), repository, log);
    if (!result)
        return nullptr;
    if (primaryKey)
        result->setPrivateKey(*primaryKey, log);
    XString dn;
    result->getSubjectDN(dn, log);
    log.logDataX("primaryCertDN", dn);
    return result;
}

Certificate *createFromMsCert(MsCertificate *ms, bool quiet, LogBase &log)
{
    LogContextExitor ctx(log, "createFromMsCert");
    if (!ms)
        return nullptr;
    Certificate *cert = Certificate::createNew();
    if (!cert) {
        delete ms;
        return nullptr;
    }
    // From here the certificate owns the context: releasing the certificate deletes it.
    cert->setMsCertificate(ms);
    DataBuffer der;
    if (!ms->getDer(der, log) || !cert->loadX509(der.getData(), der.getSize(), nullptr, log)) {
        cert->decRefCount();
        return nullptr;
    }
    LogNull silent(log);
    const CertKeyProvInfo *info = ms->getKeyProvInfoRecord(quiet ? static_cast<LogBase &>(silent) : log);
    // Keys held on a card stay there and sign through the context; software keys come along.
    if (!info || isSoftwareCspName(info->providerName.getString())) {
        DataBuffer keyDer;
        keyDer.m_secure = 1;
        bool notExportable = false;
        // Without a key-provider record there is most likely no key at all: that is no news.
        LogBase &exportLog = info || log.m_verbose ? log : static_cast<LogBase &>(silent);
        if (msCertGetPrivateKeyAsDER(*ms, false, keyDer, notExportable, exportLog)) {
            _ovPublicKey key;
            if (key.loadAnyDer(keyDer, log))
                cert->setPrivateKey(key, log);
        }
        keyDer.secureClear();
    }
    if (info)
        cert->setKeyProviderNames(*info);
    return cert;
}
