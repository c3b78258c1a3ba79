// ClsCert: the public certificate object. It wraps one Certificate through a CertificateHolder
// and keeps a certificate repository (SystemCerts) alive; the HTTP client hands server
// certificates out as ClsCert, the PEM container its certificates, and the token signers take
// a private key from it. A key set without a certificate (a service account's key) is kept on
// its own and handed out the same way.
#pragma once
#include <cstdint>

#include "foundation/ClsBase.h"
#include "pki/SystemCerts.h"
#include "pki/_ovPublicKey.h"

class Certificate;
class CertificateHolder;
class XString;

enum class CertClassId : uint32_t { Cert = 3 };

class ClsCert : public ClsBase, public SystemCertsHolder {
public:
    ~ClsCert() override;
    ClsCert(const ClsCert &) = delete;
    ClsCert &operator=(const ClsCert &) = delete;

    // One reference for the caller; null when memory runs out.
    static ClsCert *create();
    // A new object holding the certificate (null in, null out); the certificate is also added
    // to the object's repository.
    static ClsCert *createFromCert(Certificate *cert, LogBase &log);

    // Public methods: the first private key of a PEM text ("PRIVATE KEY" or "RSA PRIVATE KEY"
    // block, unencrypted); the "private_key" member of a service account's JSON key file. The
    // key goes with the held certificate, or is kept on its own when there is none.
    bool SetPrivateKeyPem(XString &pemText);
    bool SetPrivateKeyFromServiceAccountJson(XString &jsonText);

    // Clears the object and makes it hold the certificate.
    bool injectCert(Certificate *cert, LogBase &log);
    // The held certificate, parsed on first use; null when there is none.
    Certificate *getCertificate();
    // The certificate's DER as base64 lines of 64 characters, without PEM lines.
    bool getAsText(XString &out) override;
    bool hasPrivateKey();
    // Copies the private key (of the certificate, else the one kept on its own) into out;
    // false with a log line when there is none.
    bool exportPrivateKey(_ovPublicKey &out, LogBase &log);
    // Releases the certificate and its holder.
    void clearCert(LogBase &log);

    uint32_t m_classId = static_cast<uint32_t>(CertClassId::Cert);
    // The private key is never asked of a system key store.
    bool m_avoidWindowPkAccess = false;

private:
    ClsCert() = default;
    bool setPrivateKeyPem(XString &pemText, LogBase &log);

    CertificateHolder *m_holder = nullptr;
    _ovPublicKey m_privateKey;  // only while no certificate is held
};
