// OrvaneX509: the library's parsed X.509 certificate. It keeps the certificate's DER and, from
// one pass of the DER cursor at load time, views of every field into that DER; no field is
// parsed twice and nothing changes after the load, so readers need no lock. Names, OIDs and
// keys are compared by their DER bytes; text is rendered for callers that ask for it.
#pragma once
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/OrvaneObject.h"
#include "foundation/RefCountedObject.h"
#include "services/OrvaneSysTime.h"

class Asn1;
class CertificateStore;
class ClsXml;
class ExtPtrArray;
class ExtPtrArrayRc;
class LogBase;
class SystemCerts;
class XString;
class _ovPublicKey;
namespace orvane {
class StringBuffer;
}

using DerBytes = std::span<const unsigned char>;

// keyUsage bits as OrvaneX509::keyUsage returns them.
enum X509KeyUsage : uint32_t {
    kKeyUsageDigitalSignature = 1u << 0,
    kKeyUsageKeyEncipherment = 1u << 2,
    kKeyUsageKeyAgreement = 1u << 4,
    kKeyUsageKeyCertSign = 1u << 5,
    kKeyUsageDecipherOnly = 1u << 8,
};

// Why an extension's value does not decode as its type. The readers below answer false for any
// status but Ok; path validation reads the status itself (a malformed critical extension fails).
enum class X509ExtStatus {
    Ok,  // absent, or well formed
    NotRead,  // no reader in this class for the OID
    NotDer,  // not one DER value of the extension's type, or bytes after it
    BadBoolean,  // a BOOLEAN whose content is not FF (DER's TRUE)
    DefaultEncoded,  // a DEFAULT value written out (cA FALSE)
    PathLenWithoutCa,  // pathLenConstraint in a certificate that is no CA
    BadInteger,  // an INTEGER that is negative or not minimally encoded
    BadBitString,  // unused-bits count above 7, or not 0 with no bits, or padding bits set
    AkiIssuerWithoutSerial,  // authorityCertIssuer and authorityCertSerialNumber not both present or absent
    EmptyList,  // a SEQUENCE OF with SIZE (1..MAX) that is empty
};
const char *x509ExtStatusText(X509ExtStatus s);

// One extension of the certificate: views into its DER.
struct X509Extension {
    DerBytes oid;  // OID content octets
    bool critical = false;
    DerBytes value;  // the content of extnValue: the DER of the extension's value
};

class OrvaneX509 : public RefCountedObject {
public:
    ~OrvaneX509() override;
    OrvaneX509(const OrvaneX509 &) = delete;
    OrvaneX509 &operator=(const OrvaneX509 &) = delete;

    // A new empty object holding one reference for the caller; null when memory runs out.
    static OrvaneX509 *createNew();

    // ---- Loading (a certificate is loaded once; a second load is refused) ----
    // A certificate, or a PKCS#7 SignedData whose first certificate is kept; with a repository,
    // every certificate of the bundle is also added to it. The whole input must be one DER
    // element and the certificate must parse completely (fields, names, times, extensions).
    bool loadX509DerAlt(const unsigned char *der, uint32_t n, SystemCerts *repository, LogBase &log);
    bool loadX509Der(const DataBuffer &der, LogBase &log);
    bool isLoaded() const { return m_loaded.load(std::memory_order_acquire); }

    // ---- The parts, as views into the held DER (empty before a load) ----
    DerBytes certDer() const;
    DerBytes tbsDer() const { return view(m_tbs); }
    DerBytes issuerDer() const { return view(m_issuer); }
    DerBytes subjectDer() const { return view(m_subject); }
    DerBytes spkiDer() const { return view(m_spki); }
    DerBytes spkiAlgorithmOid() const { return view(m_spkiAlgOid); }
    // The subjectPublicKey BIT STRING's bytes, without the unused-bits octet.
    DerBytes publicKeyBits() const { return view(m_keyBits); }
    DerBytes serialContent() const { return view(m_serial); }
    DerBytes tbsSignatureAlgorithm() const { return view(m_tbsSigAlg); }
    // signatureAlgorithm AlgorithmIdentifier (whole), its OID content and its parameters
    // (whole element; empty when absent).
    DerBytes signatureAlgorithm() const { return view(m_sigAlg); }
    DerBytes signatureAlgorithmOid() const { return view(m_sigAlgOid); }
    DerBytes signatureAlgorithmParams() const { return view(m_sigAlgParams); }
    DerBytes signatureBits() const { return view(m_signature); }
    int version() const { return m_version; }  // 1, 2 or 3
    const std::vector<X509Extension> &extensions() const { return m_extensions; }
    const X509Extension *findExtension(DerBytes oid) const;

    // ---- Queries ----
    void getCertDer(DataBuffer &out) const;
    // Issuer (subject false) or subject DN text, with or without attribute names.
    bool dn_getDN(bool subject, bool withNames, XString &out, LogBase &log) const;
    // The Name as an ASN.1 tree holding one reference for the caller, or null.
    Asn1 *getDnAsn(bool subject, LogBase &log) const;
    // The value of the first attribute with the OID (dotted text) in the Name.
    bool getIssuerPart(const char *oid, XString &out, LogBase &log) const;
    bool getSubjectPart(const char *oid, XString &out, LogBase &log) const;
    // The same with the OID's content octets.
    bool getNamePart(bool subject, DerBytes oid, XString &out, LogBase &log) const;
    bool getIssuerCN(XString &out, LogBase &log) const;
    bool getSubjectCN(XString &out, LogBase &log) const;
    bool getIssuerC(XString &out, LogBase &log) const;
    bool getSubjectC(XString &out, LogBase &log) const;
    bool getIssuerL(XString &out, LogBase &log) const;
    bool getSubjectL(XString &out, LogBase &log) const;
    bool getIssuerST(XString &out, LogBase &log) const;
    bool getSubjectST(XString &out, LogBase &log) const;
    bool getIssuerO(XString &out, LogBase &log) const;
    bool getSubjectO(XString &out, LogBase &log) const;
    bool getIssuerOU(XString &out, LogBase &log) const;
    bool getSubjectOU(XString &out, LogBase &log) const;
    bool getIssuerE(XString &out, LogBase &log) const;
    bool getSubjectE(XString &out, LogBase &log) const;
    // Appends the serial number's content octets as upper-case hex (a positive serial whose top
    // bit is set keeps its leading "00").
    bool getSerialNumber(orvane::StringBuffer &out) const;
    bool getValidityTime(bool validFrom, OrvaneSysTime &out, LogBase &log) const;
    // Now before notBefore or after notAfter.
    bool isExpired(LogBase &log) const;
    // The key in the form the key container loads: the RSAPublicKey DER for RSA, the whole
    // SubjectPublicKeyInfo for DSA and EC keys, the raw key bits for others.
    bool x509_getPublicKey(DataBuffer &out, LogBase &log) const;
    // The certificate's key in a key container (cleared first), from its SubjectPublicKeyInfo.
    bool loadPublicKey(_ovPublicKey &key, LogBase &log) const;
    // The key-identity text that pairs a private key with this certificate.
    bool x509GetKeyModulus(orvane::StringBuffer &out, LogBase &log) const;
    // Issuer and subject Names with the same DER.
    bool isSelfIssued(LogBase &log) const;

    // ---- Extensions, key identifiers, pins ----
    // The DER of the extension's value; false when absent. Quiet.
    bool getExtensionDer(const char *oid, DataBuffer &out) const;
    bool getExtensionXml(const char *oid, orvane::StringBuffer &out, LogBase &log) const;
    // Subject key identifier bytes; false when absent or malformed.
    bool subjectKeyIdBytes(DerBytes &out) const;
    // The keyIdentifier of the authority key identifier; false when absent or malformed.
    bool authorityKeyIdBytes(DerBytes &out) const;
    // The same two identifiers as base64 text; true when not empty.
    bool getSubjectKeyIdentifier(orvane::StringBuffer &out, LogBase &log) const;
    bool getAuthorityKeyIdentifier(orvane::StringBuffer &out, LogBase &log) const;
    // The rfc822Name entries of the subject alternative names joined by ","; true when one was found.
    bool getRfc822Name(XString &out, LogBase &log) const;
    // The subject's E attribute, else the rfc822 names; always true.
    bool getEmailAddress(XString &out, LogBase &log) const;
    // The first OCSP responder location of the authority information access extension.
    bool getOcspUrl(orvane::StringBuffer &out, LogBase &log) const;
    // The digest of the SubjectPublicKeyInfo DER under the named hash, in the named encoding.
    bool getSpkiFingerprint(const char *hashName, const char *encodingName, XString &out, LogBase &log) const;
    // Whether the fingerprint is one of the pins of a set "hash, encoding, pin, pin...".
    bool matchesPinSet(XString &pinSet, LogBase &log) const;

    // ---- What path validation and host-name checks read ----
    // How the value of one of this certificate's extensions decodes: basicConstraints,
    // keyUsage, subject and authority key identifiers and the outer form of subjectAltName are
    // read here; other OIDs answer NotRead.
    X509ExtStatus extensionStatus(const X509Extension &x) const;
    // basicConstraints: present, cA and pathLenConstraint (-1 when absent; INT32_MAX, no
    // practical limit, for values of 2^31 and above). False when the extension is malformed.
    bool basicConstraints(bool &present, bool &isCa, int &pathLen) const;
    // keyUsage bits, bit n of the BIT STRING as (1 << n) (keyCertSign is 1 << 5); only bits
    // inside the string count, never its padding. False when the extension is malformed.
    bool keyUsage(bool &present, uint32_t &bits) const;
    // The dNSName and iPAddress entries of the subject alternative names, as they are in the
    // DER. False when the extension is malformed; true with both lists empty when absent.
    bool subjectAltNames(std::vector<DerBytes> &dnsNames, std::vector<DerBytes> &ipAddresses) const;

    // ---- Issuer relation ----
    // This issuer Name and the candidate's subject Name must have the same DER; when this
    // certificate has an authority key identifier and the candidate a subject key identifier,
    // they must be equal as well.
    bool isIssuedBy(const OrvaneX509 &candidate, LogBase &log) const;
    // Whether the store holds this certificate: a certificate found by this one's subject key
    // identifier, else by its subject name, with the same subject Name and key.
    bool findInRootStore(CertificateStore &store, LogBase &log) const;

private:
    OrvaneX509() = default;
    struct Range {
        uint32_t at = 0;
        uint32_t n = 0;
    };
    DerBytes view(Range r) const { return {m_der.getData() + r.at, r.n}; }
    Range rangeOf(DerBytes part) const;
    bool parseCertificate(LogBase &log);
    bool loadPkcs7(SystemCerts *repository, LogBase &log);
    bool namePartText(bool subject, const char *oid, XString &out, LogBase &log) const;

    DataBuffer m_der;
    std::atomic<bool> m_loaded{false};
    int m_version = 0;
    Range m_tbs, m_serial, m_tbsSigAlg, m_issuer, m_subject, m_spki, m_spkiAlgOid, m_keyBits;
    Range m_sigAlg, m_sigAlgOid, m_sigAlgParams, m_signature;
    OrvaneSysTime m_notBefore, m_notAfter;
    std::vector<X509Extension> m_extensions;
};

// Owning handle of one certificate reference, for arrays of certificates.
class OrvaneX509Holder : public NonRefCountedObj {
public:
    OrvaneX509Holder();
    ~OrvaneX509Holder() override;
    OrvaneX509Holder(const OrvaneX509Holder &) = delete;
    OrvaneX509Holder &operator=(const OrvaneX509Holder &) = delete;

    // A holder whose certificate was loaded from the bytes; null when loading fails.
    static OrvaneX509Holder *createFromDer(const unsigned char *der, uint32_t n, LogBase &log);
    // A holder referencing the certificate (null in, null out).
    static OrvaneX509Holder *createFromX509(OrvaneX509 *cert, LogBase &log);
    // The certificate of the i-th holder of an array of holders, or null.
    static OrvaneX509 *getNthX509(ExtPtrArray &holders, int i);

    // Replaces the held certificate; null and the same object are ignored.
    void setX509(OrvaneX509 *cert);
    OrvaneX509 *getX509() const { return m_cert; }

private:
    OrvaneX509 *m_cert = nullptr;
};

// The certificates of a PKCS#7 ContentInfo holding SignedData, as views into der, in order.
// False when der is not such a ContentInfo with a certificate set.
bool pkcs7Certificates(DerBytes der, std::vector<DerBytes> &certs, LogBase &log);

// One certificate for each child of the element (each child's first child is a certificate in
// the DER-XML form), appended to the array. Stops at the first failure; certificates appended
// before it stay.
bool loadX509_fromXml(ClsXml &element, ExtPtrArrayRc &out, LogBase &log);
// The same for DER elements laid one after another (each a certificate or a SEQUENCE OF
// certificates); false also when the bytes do not split into whole elements.
bool loadX509_fromDerElements(const DataBuffer &elements, ExtPtrArrayRc &out, LogBase &log);
