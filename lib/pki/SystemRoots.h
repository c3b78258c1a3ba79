// SystemRoots: the system's trusted root certificates as a RootCertSource, read once on first
// use from the bundle and hashed folders (platform/SystemRootFiles.h), parsed, de-duplicated by
// DER and indexed by subject and subject key identifier. The process-wide instance is shared
// and released by the library clean-up.
#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/OrvaneCritSec.h"
#include "pki/RootCertSource.h"
#include "pki/platform/SystemRootFiles.h"

class DataBuffer;
class OrvaneX509;

class SystemRoots : public RootCertSource {
public:
    explicit SystemRoots(SystemRootLocations where);
    ~SystemRoots() override;
    SystemRoots(const SystemRoots &) = delete;
    SystemRoots &operator=(const SystemRoots &) = delete;

    bool findBySubject(std::span<const unsigned char> subjectDer, ExtPtrArrayRc &out, LogBase &log) override;
    bool findBySubjectKeyId(std::span<const unsigned char> keyId, ExtPtrArrayRc &out, LogBase &log) override;
    bool holdsTrustAnchor(std::span<const unsigned char> subjectDer, std::span<const unsigned char> spkiDer,
                          LogBase &log) override;
    int numCerts(LogBase &log) override;
    // Appends (one reference each) every certificate, in the order they were read.
    bool allCerts(ExtPtrArrayRc &out, LogBase &log) override;

    // Adds every certificate of a file's content (PEM with any number of certificates, or one
    // DER certificate); returns how many new ones were added.
    int addFileContent(const DataBuffer &content);

private:
    void ensureLoaded();
    bool addDer(const unsigned char *der, uint32_t n);

    const SystemRootLocations m_where;
    OrvaneCritSec m_loadLock;
    std::atomic<bool> m_loaded{false};  // the indexes below do not change once it is set
    std::vector<OrvaneX509 *> m_certs;  // one reference each
    std::map<std::string, std::vector<OrvaneX509 *>> m_bySubject;  // key: subject DER
    std::map<std::string, std::vector<OrvaneX509 *>> m_byKeyId;  // key: key identifier bytes
    std::map<std::string, OrvaneX509 *> m_byDer;
};

// Calls add with the DER of each certificate in a file's content: every CERTIFICATE or TRUSTED
// CERTIFICATE PEM block (its certificate part), else the whole content as one DER certificate.
// Returns how many calls answered true.
int forEachCertificateInFile(const DataBuffer &content,
                              const std::function<bool(const unsigned char *der, uint32_t n)> &add);

// The process-wide source of the system roots, made on first use; null after the clean-up.
RootCertSource *systemRootSource();
// The trusted roots the store layer lists in its root and intermediate stores: the system roots
// unless another source was set (tests set their own). Null restores the system roots; returns
// the source set before.
RootCertSource *setTrustedRootSource(RootCertSource *source);
RootCertSource *trustedRootSource();
void systemRootsFinalize();
