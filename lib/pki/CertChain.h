// CertChain: the ordered certificates a TLS endpoint presents (the end-entity certificate first,
// then its issuers) and access to the first one's private key. CertChainHolder is the counted
// handle through which the TLS settings, channel and engine share one chain.
#pragma once
#include <cstdint>
#include <memory>

#include "foundation/ClsBase.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/RefCountedObject.h"

class Certificate;
class CertificateHolder;
class DataBuffer;
class LogBase;
class _ovPublicKey;
namespace orvane {
class StringBuffer;
}

class CertChain : public ClsBase {
public:
    ~CertChain() override;
    CertChain(const CertChain &) = delete;
    CertChain &operator=(const CertChain &) = delete;

    // One reference for the caller; null when memory runs out.
    static CertChain *createNew();

    // Filling (by whoever builds the chain, before it is shared): the holder passes to the chain.
    bool appendHolder(CertificateHolder *holder);
    bool appendCert(Certificate *cert, LogBase &log);

    uint32_t getNumCerts();
    // Empties out, then appends the DER of certificate i; true when something was appended.
    bool getCertBinary(int i, DataBuffer &out, LogBase &log);
    // The private key of certificate i as DER into a secure output; when the key stays on its
    // device and certOut is given, the certificate is handed out there instead (and true).
    bool getPrivateKey(int i, DataBuffer &keyDer, Certificate **certOut, bool &keyOnDevice, LogBase &log);
    // Two JSON values per certificate under prefix + ".clientCertChain[i]": "subject" (CN) and
    // "serial".
    void logClientCertChain(const char *prefix, LogBase &log);
    // One "subjectDN" line per certificate, in a "certChain" context.
    void logCertChain(LogBase &log);

private:
    CertChain();
    // Certificate i, parsed on first use with the chain's own log; null when absent or invalid.
    Certificate *certAt(int i);

    ExtPtrArray m_certs;  // owning, CertificateHolder
};

class CertChainHolder : public RefCountedObject {
public:
    ~CertChainHolder() override;
    // A new holder (one reference) standing for the chain, taking one reference of its own.
    static CertChainHolder *createNew(CertChain *chain);

    uint32_t getNumCerts();
    bool getCertBinary(int i, DataBuffer &out, LogBase &log);
    bool getPrivateKeyOrCert(int i, DataBuffer &keyDer, Certificate **certOut, bool &keyOnDevice, LogBase &log);
    bool getPrivateKey(int i, DataBuffer &keyDer, LogBase &log);
    // The private key of certificate 0, parsed on first use and then shared by every user of the
    // holder (a shared chain does not change), so that per-key precomputation outlives one use;
    // null when the key is missing or on a device (keyFound false) or does not parse (keyFound
    // true); a failure is tried again next time.
    std::shared_ptr<_ovPublicKey> firstPrivateKey(bool &keyFound, LogBase &log);
    void logClientCertChain(const char *prefix, LogBase &log);
    void logCertChain(LogBase &log);

private:
    CertChainHolder() = default;
    CertChain *m_chain = nullptr;
    std::shared_ptr<_ovPublicKey> m_firstKey;
};
