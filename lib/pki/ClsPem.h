// ClsPem: the PEM container. It scans a PEM text block by block (or takes a text without any
// BEGIN line as the base64 of one DER key) and keeps the private keys (with their "Bag
// Attributes" and "Key Attributes"), public keys, certificates of CERTIFICATE and PKCS7 blocks
// (parsed at once), certificate requests and CRLs it finds, and writes them back as PEM text.
#pragma once
#include <cstdint>

#include "foundation/ClsBase.h"
#include "foundation/ExtPtrArray.h"
#include "pki/SystemCerts.h"
#include "pki/_ovPublicKey.h"

class Certificate;
class ClsCert;
class ClsPrivateKey;
class ProgressMonitor;
class XString;

// The private-key entry of the container.
class UnshroudedKey2 : public NonRefCountedObj {
public:
    UnshroudedKey2() = default;
    ~UnshroudedKey2() override = default;
    static UnshroudedKey2 *createNewObject();  // null when memory is exhausted

    _ovPublicKey m_key;
};

enum class PemClassId : uint32_t { Pem = 14 };

// The repository base (SystemCertsHolder) is empty unless the creator sets one; certificates
// loaded while one is set are added to it.
class ClsPem : public ClsBase, public SystemCertsHolder {
public:
    ~ClsPem() override;
    ClsPem(const ClsPem &) = delete;
    ClsPem &operator=(const ClsPem &) = delete;

    // One reference for the caller; null when memory runs out.
    static ClsPem *createNewObject();

    // Parses the whole text; one failed block fails the result while the other blocks still
    // load. Unless append mode is on, the container is emptied first. pm may be null.
    bool clsLoadPem(XString &text, XString &password, ProgressMonitor *pm, LogBase &log);
    // One block by its label, with the attribute blocks written above it (each null when
    // absent); labels of kinds not kept here are skipped with success.
    bool addPemItem(const char *label, const char *body, const char *bagAttributes, const char *keyAttributes,
                    XString &password, LogBase &log);

    int getNumPrivateKeys();
    int getNumCerts();
    // The certificate at the index (kept by the container), or null.
    Certificate *getCertificate(int index, LogBase &log);
    // The certificate at the index as a new public certificate object, after the first private
    // key whose identity matches its public key was copied into it; null when there is none.
    ClsCert *getCert(int index, LogBase &log);
    // The certificates of a PKCS#7 bundle (DER) appended to the container.
    bool loadP7b(const DataBuffer &der, ProgressMonitor *pm, LogBase &log);
    // Clears the container and copies the key at the index into it.
    bool loadPrivateKey(int index, _ovPublicKey &out, LogBase &log);
    bool getFirstValidPrivateKey(_ovPublicKey &out, LogBase &log);
    // The private key at the index as a new key object (one reference for the caller), or null.
    ClsPrivateKey *getClsPrivateKey(int index, LogBase &log);
    int getNumPublicKeys();
    int getNumCsrs();
    int getNumCrls();
    // The first public key (in its short DER form), else the first private key whole.
    bool getFirstValidPublicKey(_ovPublicKey &out, LogBase &log);

    void setAppendMode(bool on) { m_appendMode = on; }
    // "pkcs1" (any case) selects the PKCS#1 / traditional forms toPem writes; anything else,
    // and the default "pkcs8", the SubjectPublicKeyInfo and PKCS#8 forms.
    void setPublicKeyFormat(const char *format) { m_publicKeyFormat.setString(format); }
    void setPrivateKeyFormat(const char *format) { m_privateKeyFormat.setString(format); }

    // Writes the content into out (cleared first): public keys, private keys (encrypted under
    // the password when an algorithm name is given: "aes128", "aes192", "aes256", else triple
    // DES), certificate requests, CRLs, certificates. withAttributes adds the attribute blocks
    // and the subject= / issuer= lines; false at the first item that cannot be written.
    bool toPem(bool withAttributes, bool noKeys, bool noCerts, bool onlyFirstCert, const char *encryptionAlgorithm,
               XString &password, orvane::StringBuffer &out, LogBase &log);
    // toPem with every option off and no encryption, with a silent log.
    bool getAsText(XString &out) override;

    uint32_t m_classId = static_cast<uint32_t>(PemClassId::Pem);

private:
    ClsPem();
    void clearLists();
    void addToRepository(Certificate *cert, LogBase &log);

    ExtPtrArray m_privateKeys;  // owning, UnshroudedKey2
    ExtPtrArray m_publicKeys;  // owning, _ovPublicKey
    ExtPtrArray m_certs;  // owning, CertificateHolder
    ExtPtrArraySb m_csrs;  // owning: base64 bodies of certificate requests
    ExtPtrArraySb m_crls;  // owning: base64 bodies of CRLs
    bool m_appendMode = false;
    orvane::StringBuffer m_publicKeyFormat;
    orvane::StringBuffer m_privateKeyFormat;
};
