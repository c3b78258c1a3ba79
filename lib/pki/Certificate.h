// Certificate: one parsed OrvaneX509 with what using it for signing needs (its private key
// when one is known, a smart-card PIN), shared by reference count between the repository,
// chains, PEM containers and the public certificate object. CertificateHolder keeps a
// certificate, or its source text or bytes until the first use parses them. The loading
// routes from every input form are at the end.
#pragma once
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/RefCountedObject.h"
#include "foundation/XString.h"
#include "pki/OrvaneX509.h"
#include "pki/SafeBagAttributes.h"
#include "pki/_ovPublicKey.h"

class ClsPem;
struct CertKeyProvInfo;
class ExtPtrArray;
class MsCertificate;
class Pkcs11Session;
class ScMinidriverSession;
class LogBase;
class SystemCerts;
namespace orvane {
class StringBuffer;
}

enum CertificateMagic : uint32_t {
    kCertificateMagic = 0xb663fa1d,
    kCertificateHolderMagic = 0xff56a1cd,
};

class Certificate : public RefCountedObject {
public:
    ~Certificate() override;
    Certificate(const Certificate &) = delete;
    Certificate &operator=(const Certificate &) = delete;

    // A new certificate with an empty X.509 object, one reference for the caller; null when
    // memory runs out.
    static Certificate *createNew();
    // A new certificate around the given X.509 object (one reference for the caller).
    static Certificate *createFromX509(OrvaneX509 *x509);
    // Whether p is a live certificate (its magic is right).
    static bool isValid(const Certificate *p) { return p && p->m_magic == kCertificateMagic; }

    // Loads the certificate's X.509 object (once, before the certificate is shared).
    bool loadX509(const unsigned char *der, uint32_t n, SystemCerts *repository, LogBase &log);
    // The parsed certificate; null when there is none or it was never loaded.
    OrvaneX509 *getX509() const;

    // ---- Accessors (false or empty when there is no loaded X.509 object) ----
    bool getSubjectDN(XString &out, LogBase &log);
    bool getIssuerDN(XString &out, LogBase &log);
    bool getSubjectDNValues(XString &out, LogBase &log);
    bool getIssuerDNValues(XString &out, LogBase &log);
    // "CN", "C", "L", "O", "OU", "E", "S"/"ST" (and for the subject "SERIALNUMBER"), else the
    // name is taken as OID text.
    bool getSubjectPart(const char *name, XString &out, LogBase &log);
    bool getIssuerPart(const char *name, XString &out, LogBase &log);
    bool getSerialNumber(XString &out);
    bool getSubjectKeyId(orvane::StringBuffer &out, LogBase &log);
    // The authority key identifier's bytes and, when text is given, its base64 appended.
    bool getAuthorityKeyId(DataBuffer &bytes, orvane::StringBuffer *text, LogBase &log);
    bool getEmailAddress(XString &out, LogBase &log);
    bool getRfc822Name(XString &out, LogBase &log);
    bool getOcspUrl(orvane::StringBuffer &out, LogBase &log);
    bool isSelfIssued(LogBase &log);
    // Appends the DER; true when something was appended.
    bool getDer(DataBuffer &out);
    // The DER as base64 in lines of 64 characters separated by CRLF, without PEM lines.
    bool getEncodedBase64(orvane::StringBuffer &out);
    // Appends the PEM block (after a CRLF when out holds text that does not end in one).
    bool appendPem(orvane::StringBuffer &out);
    // 0: DER of the issuer Name; 1: of the subject Name; any other value: the subjectPublicKey
    // bits, the bytes an OCSP request's issuerKeyHash covers.
    bool getPartDer(int which, DataBuffer &out, LogBase &log);
    bool getPublicKeyDer(DataBuffer &out, LogBase &log);
    bool getPublicKeyText(orvane::StringBuffer &out, LogBase &log);
    // 1 RSA, 3 ECC, 2 DSA, 5 Ed25519, 0 when no key loads; bits receives the key size.
    int getPublicKeyType(int &bits, LogBase &log);
    // The certificate's PKCS#12 bag attributes (from a PEM "Bag Attributes" block).
    SafeBagAttributes &bagAttributes() { return m_bagAttributes; }
    bool getSmartCardPin(XString &out);
    void setSmartCardPin(const char *pin);
    // Signing stops when the key's provider refuses the PIN (off: it goes on without it).
    bool stopOnPinFailure() const { return m_stopOnPinFailure; }
    void setStopOnPinFailure(bool on) { m_stopOnPinFailure = on; }

    // ---- The certificate as the system store holds it ----
    // The context, built on first use: the stored certificate with this serial number and issuer
    // CN when a store holds one, else a context made from the DER. Null when none can be made.
    MsCertificate *getMsCertificate(LogBase &log);
    // Takes ownership of the context (replacing any other).
    void setMsCertificate(MsCertificate *ms);
    // The record's provider and container names into the key container's attributes.
    void setKeyProviderNames(const CertKeyProvInfo &info);

    // ---- Private key ----
    // Empties the key container and copies the key into it.
    bool setPrivateKey(const _ovPublicKey &key, LogBase &log);
    bool hasPrivateKey();
    // Copies the private key into out (cleared first); false when there is none.
    bool copyPrivateKey(_ovPublicKey &out, LogBase &log);
    // The private key as DER into a secure output; keyOnDevice is set for a key that exists but
    // stays where it is (a token or the system's key store) and is used there.
    bool certGetPrivateKeyAsDER(DataBuffer &out, bool &keyOnDevice, LogBase &log);

    // ---- Key on a device (a token through a module session, or a smart card) ----
    // The certificate keeps one reference to the session; null session clears.
    void setPkcs11Key(Pkcs11Session *session, unsigned long keyHandle, int keyType, uint32_t sigLen);
    // Drops the token key only when it lives in this session (the session's cache clearing).
    void clearPkcs11Key(Pkcs11Session *session);
    // No reference is added; valid while the certificate holds the session.
    Pkcs11Session *pkcs11Session() const { return m_pkcs11; }
    unsigned long pkcs11KeyHandle() const { return m_pkcs11Key; }
    int pkcs11KeyType() const { return m_pkcs11KeyType; }
    uint32_t pkcs11SigLen() const { return m_pkcs11SigLen; }
    void setScMinidriverKey(ScMinidriverSession *session, int containerIndex, bool keyExchange);
    ScMinidriverSession *scMinidriverSession() const { return m_card; }
    int scContainerIndex() const { return m_cardContainer; }
    bool scKeyIsKeyExchange() const { return m_cardKeyExchange; }
    bool hasDeviceKey() const { return (m_pkcs11 && m_pkcs11Key) || m_card; }

private:
    Certificate();
    uint32_t m_magic = kCertificateMagic;
    OrvaneX509Holder m_x509;
    XString m_smartCardPin;
    bool m_stopOnPinFailure = false;
    _ovPublicKey m_key;  // guarded by the certificate's lock
    MsCertificate *m_msCert = nullptr;  // owned
    SafeBagAttributes m_bagAttributes;
    Pkcs11Session *m_pkcs11 = nullptr;  // one reference
    unsigned long m_pkcs11Key = 0;
    int m_pkcs11KeyType = 0;
    uint32_t m_pkcs11SigLen = 0;
    ScMinidriverSession *m_card = nullptr;  // one reference
    int m_cardContainer = 0;
    bool m_cardKeyExchange = false;
};

// The certificate's public key loaded into a key container (cleared first).
bool getCertPublicKey(Certificate &cert, _ovPublicKey &key, LogBase &log);

class CertificateHolder : public NonRefCountedObj {
public:
    ~CertificateHolder() override;
    CertificateHolder(const CertificateHolder &) = delete;
    CertificateHolder &operator=(const CertificateHolder &) = delete;

    // A holder keeping a copy of the text (every "&#13;" removed) and a reference to the
    // repository; parsing waits for first use.
    static CertificateHolder *createFromPemText(const char *text, uint32_t n, SystemCerts *repository);
    // A holder keeping a copy of certificate bytes in any input form, or of DER.
    static CertificateHolder *createFromBytes(const unsigned char *bytes, uint32_t n, SystemCerts *repository);
    static CertificateHolder *createFromDer(const unsigned char *der, uint32_t n, LogBase &log);
    // A holder referencing the certificate (null in, null out).
    static CertificateHolder *createFromCert(Certificate *cert, LogBase &log);
    // A new certificate around the X.509 object, in a new holder.
    static CertificateHolder *createFromX509(OrvaneX509 *x509, LogBase &log);
    // createFromMsCert in a new holder (the context is taken over either way).
    static CertificateHolder *createFromMsCert(MsCertificate *ms, bool quiet, LogBase &log);

    // The certificate, parsed on first use; a failed parse leaves the holder empty for good.
    Certificate *getCertPtr(LogBase &log);
    static Certificate *getNthCert(ExtPtrArray &holders, int i, LogBase &log);
    // Drops the pending sources and the old certificate and references the given one; null,
    // the same certificate or an invalid one change nothing.
    void setCert(Certificate *cert);
    void clearPending();

private:
    CertificateHolder() = default;
    uint32_t m_magic = kCertificateHolderMagic;
    Certificate *m_cert = nullptr;
    orvane::StringBuffer *m_pendingText = nullptr;
    DataBuffer *m_pendingBytes = nullptr;
    DataBuffer *m_pendingDer = nullptr;
    SystemCerts *m_repository = nullptr;
};

// ---- Loading routes: each returns a new certificate (one reference) or null ----
// DER or PKCS#7 DER (the bundle's first certificate; with a repository all of them go to it).
Certificate *certCreateFromDer(const unsigned char *der, uint32_t n, SystemCerts *repository, LogBase &log);
// Any input form: DER, PKCS#7, PEM (one or several certificates and keys), PEM base64-encoded
// once more, base64 and UTF-16LE base64 text.
Certificate *createFromBinary(const unsigned char *bytes, uint32_t n, SystemCerts *repository, LogBase &log);
Certificate *certCreateFromText(const char *text, uint32_t n, SystemCerts *repository, LogBase &log);
Certificate *createFromPemCertificate(const char *text, uint32_t n, SystemCerts *repository, LogBase &log);
Certificate *certCreateFromPkcs7Pem(const char *text, uint32_t n, SystemCerts *repository, LogBase &log);
// The primary certificate of a loaded PEM container (the first with a matching private key,
// else the last), with its key; the others go to the repository.
Certificate *createFromPemMultiple(ClsPem &pem, SystemCerts *repository, LogBase &log);
// A certificate that owns the store's context (taken over, also on failure), with the private
// key when the key is a software one that may be exported; a key that stays in the store is
// used there through the context. quiet keeps the key-provider lookup out of the log.
Certificate *createFromMsCert(MsCertificate *ms, bool quiet, LogBase &log);
