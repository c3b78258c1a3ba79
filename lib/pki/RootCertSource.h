// The one interface through which certificate code reaches a set of trusted roots: the system's
// root certificates (SystemRoots), which the store layer lists in its root and intermediate
// stores, where the root trust decision and the repository's lookups find them. A source is
// read-only and safe to use from several threads.
#pragma once
#include <span>

class ExtPtrArrayRc;
class LogBase;

class RootCertSource {
public:
    virtual ~RootCertSource() = default;
    // Appends (one reference each) every certificate whose subject Name has exactly this DER.
    virtual bool findBySubject(std::span<const unsigned char> subjectDer, ExtPtrArrayRc &out, LogBase &log) = 0;
    // Appends every certificate whose subject key identifier has exactly these bytes.
    virtual bool findBySubjectKeyId(std::span<const unsigned char> keyId, ExtPtrArrayRc &out, LogBase &log) = 0;
    // Whether the source holds a certificate with this subject Name and this
    // SubjectPublicKeyInfo (both compared as DER): a trust anchor is a name and a key.
    virtual bool holdsTrustAnchor(std::span<const unsigned char> subjectDer, std::span<const unsigned char> spkiDer,
                                  LogBase &log) = 0;
    // Number of distinct certificates in the source.
    virtual int numCerts(LogBase &log) = 0;
    // Appends (one reference each) every certificate of the source.
    virtual bool allCerts(ExtPtrArrayRc &out, LogBase &log) = 0;
};
