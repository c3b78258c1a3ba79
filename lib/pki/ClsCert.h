// ClsCert: the certificate object as the token signers use it so far: it holds the private key
// that goes with the certificate (set from PEM text or from a service account's JSON key file)
// and hands a copy of it to a signer. Parsing and holding the certificate itself is not built yet.
#pragma once
#include <cstdint>

#include "foundation/ClsBase.h"
#include "pki/_ovPublicKey.h"

class XString;

enum class CertClassId : uint32_t { Cert = 3 };

class ClsCert : public ClsBase {
public:
    ~ClsCert() override = default;
    ClsCert(const ClsCert &) = delete;
    ClsCert &operator=(const ClsCert &) = delete;

    // One reference for the caller; null when memory runs out.
    static ClsCert *create();

    // Public methods: the first private key of a PEM text ("PRIVATE KEY" or "RSA PRIVATE KEY"
    // block, unencrypted); the "private_key" member of a service account's JSON key file.
    bool SetPrivateKeyPem(XString &pemText);
    bool SetPrivateKeyFromServiceAccountJson(XString &jsonText);

    bool hasPrivateKey();
    // Copies the held private key into out (cleared first); false with a log line when none.
    bool exportPrivateKey(_ovPublicKey &out, LogBase &log);

    uint32_t m_classId = static_cast<uint32_t>(CertClassId::Cert);

private:
    ClsCert() = default;
    bool setPrivateKeyPem(XString &pemText, LogBase &log);

    _ovPublicKey m_privateKey;
};
