// OCSP response verification, read with the DER cursor: every field through a sub-cursor of its
// parent, so nothing runs past the element that holds it.
#include "pki/OcspVerify.h"

#include <algorithm>
#include <vector>

#include "crypto/hash/HashRegistry.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "pki/CertSignature.h"
#include "pki/ExtKeyUsage.h"
#include "pki/OrvaneX509.h"
#include "pki/X509Oids.h"
#include "services/AsnTime.h"
#include "services/OrvaneSysTime.h"

namespace {

using Bytes = std::span<const unsigned char>;

enum : uint8_t {
    kDerRespBytes = derContext(0, true),  // OCSPResponse.responseBytes
    kDerVersion = derContext(0, true),  // ResponseData.version
    kDerByName = derContext(1, true),  // ResponderID
    kDerByKey = derContext(2, true),
    kDerRespExtensions = derContext(1, true),  // ResponseData.responseExtensions
    kDerCerts = derContext(0, true),  // BasicOCSPResponse.certs
    kDerNextUpdate = derContext(0, true),  // SingleResponse.nextUpdate
    kDerStatusGood = derContext(0, false),
    kDerStatusRevoked = derContext(1, true),
    kDerStatusUnknown = derContext(2, false),
};
enum : int { kOcspSuccessful = 0, kStatusGood = 0, kStatusRevoked = 1, kStatusUnknown = 2 };

bool same(Bytes a, Bytes b) { return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()); }

bool readTime(ByteCursor &c, int64_t &out)
{
    DerElement t;
    OrvaneSysTime st;
    if (!c.derExpect(kDerGeneralizedTime, t) || parseAsnTime(t.content, true, st) != AsnTimeStatus::Ok)
        return false;
    out = st.toUnixTime64();
    return true;
}

struct Single {
    Bytes hashOid, nameHash, keyHash, serial;
    int status = kStatusUnknown;
    int64_t thisUpdate = 0;
    int64_t nextUpdate = 0;
    bool hasNextUpdate = false;
};

bool readSingle(ByteCursor &list, Single &s)
{
    ByteCursor single, certId, alg;
    DerElement oid, name, key, serial, status;
    if (!list.derExpect(kDerSequence, single) || !single.derExpect(kDerSequence, certId) ||
        !certId.derExpect(kDerSequence, alg) || !alg.derExpect(kDerOid, oid) ||
        !certId.derExpect(kDerOctetString, name) || !certId.derExpect(kDerOctetString, key) ||
        !certId.derExpect(kDerInteger, serial) || !certId.empty() || !single.derRead(status))
        return false;
    s.hashOid = oid.content;
    s.nameHash = name.content;
    s.keyHash = key.content;
    s.serial = serial.content;
    if (status.is(kDerStatusGood))
        s.status = kStatusGood;
    else if (status.is(kDerStatusRevoked))
        s.status = kStatusRevoked;
    else if (status.is(kDerStatusUnknown))
        s.status = kStatusUnknown;
    else
        return false;
    if (!readTime(single, s.thisUpdate))
        return false;
    DerElement next;
    if (!single.derOptional(kDerNextUpdate, next, s.hasNextUpdate))
        return false;
    if (s.hasNextUpdate) {
        ByteCursor nc = next.contents();
        if (!readTime(nc, s.nextUpdate) || !nc.empty())
            return false;
    }
    return true;  // singleExtensions are not needed
}

// The CertID names the certificate when its hashes over the issuer's name and key and the
// serial number agree.
bool namesCert(const Single &s, const OrvaneX509 &cert, const OrvaneX509 &issuer)
{
    const int hashId = hashAlgorithmIdFromOidDer(s.hashOid);
    DataBuffer nameHash, keyHash;
    const Bytes name = issuer.subjectDer(), key = issuer.publicKeyBits();
    if (hashId <= 0 ||
        hashBytesToBuffer(name.data(), static_cast<uint32_t>(name.size()), hashId, nameHash) != HashStatus::Ok ||
        hashBytesToBuffer(key.data(), static_cast<uint32_t>(key.size()), hashId, keyHash) != HashStatus::Ok)
        return false;
    return same(s.nameHash, {nameHash.getData(), nameHash.getSize()}) &&
           same(s.keyHash, {keyHash.getData(), keyHash.getSize()}) && same(s.serial, cert.serialContent()) &&
           same(cert.issuerDer(), issuer.subjectDer());
}

// The nonce extension's value: the bytes themselves, or (RFC 8954) an OCTET STRING of them.
bool nonceMatches(Bytes value, Bytes sent)
{
    if (same(value, sent))
        return true;
    ByteCursor c(value);
    DerElement inner;
    return c.derExpect(kDerOctetString, inner) && c.empty() && same(inner.content, sent);
}

bool hasOcspSigningUsage(const OrvaneX509 &cert)
{
    std::vector<Bytes> purposes;
    return readExtKeyUsage(cert, purposes) == ExtKeyUsageStatus::Present &&
           extKeyUsageNames(purposes, x509oid::kKpOcspSigning, false);
}

// Whether the ResponderID names this certificate: by its subject Name or by the SHA-1 of its key.
bool responderIdNames(const DerElement &rid, const OrvaneX509 &cert)
{
    ByteCursor c = rid.contents();
    DerElement v;
    if (rid.is(kDerByName))
        return c.derExpect(kDerSequence, v) && c.empty() && same(v.encoding, cert.subjectDer());
    if (!c.derExpect(kDerOctetString, v) || !c.empty())
        return false;
    DataBuffer h;
    const Bytes key = cert.publicKeyBits();
    return hashBytesToBuffer(key.data(), static_cast<uint32_t>(key.size()), kHashSha1, h) == HashStatus::Ok &&
           same(v.content, {h.getData(), h.getSize()});
}

}  // namespace

const char *ocspVerdictText(OcspVerdict v)
{
    switch (v) {
    case OcspVerdict::Ok: return "The OCSP response is signed by an authorised responder and current.";
    case OcspVerdict::Unreadable: return "The OCSP response is malformed.";
    case OcspVerdict::NotSuccessful: return "The OCSP response is not a successful basic response.";
    case OcspVerdict::NoMatchingCert: return "The OCSP response does not name the certificate that was asked about.";
    case OcspVerdict::BadSignature: return "The OCSP response's signature does not verify.";
    case OcspVerdict::UnauthorizedResponder:
        return "The OCSP response is signed by a responder the issuer did not authorise.";
    case OcspVerdict::NonceMismatch: return "The OCSP response's nonce differs from the request's.";
    case OcspVerdict::NotYetValid: return "The OCSP response's thisUpdate lies in the future.";
    case OcspVerdict::Stale: return "The OCSP response's nextUpdate has passed.";
    }
    return "";
}

OcspVerdict verifyOcspResponse(Bytes reply, const OrvaneX509 &cert, const OrvaneX509 &issuer, Bytes nonce, int64_t now,
                               int &certStatus, LogBase &log)
{
    LogContextExitor ctx(log, "verifyOcspResponse");
    certStatus = kStatusUnknown;
    // OCSPResponse ::= SEQUENCE { responseStatus ENUMERATED, responseBytes [0] EXPLICIT ResponseBytes OPTIONAL }
    ByteCursor top(reply);
    ByteCursor resp;
    DerElement status, rb;
    bool hasBytes = false;
    if (!top.derExpect(kDerSequence, resp) || !top.empty() || !resp.derExpect(kDerEnumerated, status) ||
        !resp.derOptional(kDerRespBytes, rb, hasBytes) || !resp.empty())
        return OcspVerdict::Unreadable;
    if (status.content.size() != 1 || status.content[0] != kOcspSuccessful || !hasBytes)
        return OcspVerdict::NotSuccessful;
    // ResponseBytes ::= SEQUENCE { responseType OID, response OCTET STRING }
    ByteCursor rbc = rb.contents();
    ByteCursor rbSeq;
    DerElement type, octets;
    if (!rbc.derExpect(kDerSequence, rbSeq) || !rbc.empty() || !rbSeq.derExpect(kDerOid, type) ||
        !rbSeq.derExpect(kDerOctetString, octets) || !rbSeq.empty())
        return OcspVerdict::Unreadable;
    if (!x509oid::equals(type.content, x509oid::kOcspBasic))
        return OcspVerdict::NotSuccessful;

    // BasicOCSPResponse ::= SEQUENCE { tbsResponseData, signatureAlgorithm, signature BIT STRING, certs [0] OPTIONAL }
    ByteCursor bc(octets.content);
    ByteCursor basic;
    DerElement tbs, sigAlg, sig, certs;
    bool hasCerts = false;
    if (!bc.derExpect(kDerSequence, basic) || !bc.empty() || !basic.derExpect(kDerSequence, tbs) ||
        !basic.derExpect(kDerSequence, sigAlg) || !basic.derExpect(kDerBitString, sig) ||
        !basic.derOptional(kDerCerts, certs, hasCerts) || !basic.empty() || sig.content.empty() || sig.content[0] != 0)
        return OcspVerdict::Unreadable;

    // ResponseData ::= SEQUENCE { version [0] OPTIONAL, responderID, producedAt, responses, responseExtensions [1] OPTIONAL }
    ByteCursor data = tbs.contents();
    DerElement version, rid, exts;
    bool hasVersion = false, hasExts = false;
    int64_t producedAt = 0;
    ByteCursor responses;
    if (!data.derOptional(kDerVersion, version, hasVersion) || !data.derRead(rid) ||
        !(rid.is(kDerByName) || rid.is(kDerByKey)) || !readTime(data, producedAt) ||
        !data.derExpect(kDerSequence, responses) || !data.derOptional(kDerRespExtensions, exts, hasExts) ||
        !data.empty())
        return OcspVerdict::Unreadable;

    bool found = false;
    Single match;
    while (!responses.empty()) {
        Single s;
        if (!readSingle(responses, s))
            return OcspVerdict::Unreadable;
        if (!found && namesCert(s, cert, issuer)) {
            match = s;
            found = true;
        }
    }
    if (!found)
        return OcspVerdict::NoMatchingCert;

    // The signer: the issuer itself, or a certificate of the response that the issuer signed
    // for OCSP signing (RFC 6960 4.2.2.2) and that the ResponderID names.
    const Bytes signature = sig.content.subspan(1);
    const OrvaneX509 *signer = responderIdNames(rid, issuer) ? &issuer : nullptr;
    std::vector<OrvaneX509 *> held;
    if (!signer && hasCerts) {
        ByteCursor cc = certs.contents();
        ByteCursor seq;
        if (!cc.derExpect(kDerSequence, seq) || !cc.empty())
            return OcspVerdict::Unreadable;
        DerElement one;
        while (!signer && seq.derRead(one)) {
            OrvaneX509 *x = OrvaneX509::createNew();
            if (!x)
                break;
            held.push_back(x);
            LogNull quiet(log);
            if (!x->loadX509DerAlt(one.encoding.data(), static_cast<uint32_t>(one.encoding.size()), nullptr, quiet) ||
                !responderIdNames(rid, *x))
                continue;
            const bool authorised =
                same(x->issuerDer(), issuer.subjectDer()) && hasOcspSigningUsage(*x) && !x->isExpired(quiet) &&
                verifySignedData(x->tbsDer(), x->signatureAlgorithm(), x->signatureBits(), issuer, quiet) ==
                    VerifyResult::Valid;
            if (authorised)
                signer = x;
        }
    }
    OcspVerdict verdict = OcspVerdict::Ok;
    if (!signer)
        verdict = OcspVerdict::UnauthorizedResponder;
    else if (verifySignedData(tbs.encoding, sigAlg.encoding, signature, *signer, log) != VerifyResult::Valid)
        verdict = OcspVerdict::BadSignature;
    for (OrvaneX509 *x : held)
        x->decRefCount();
    if (verdict != OcspVerdict::Ok)
        return verdict;

    if (!nonce.empty() && hasExts) {
        // Extensions ::= SEQUENCE OF SEQUENCE { extnID, critical BOOLEAN DEFAULT FALSE, extnValue OCTET STRING }
        ByteCursor ec = exts.contents();
        ByteCursor list;
        if (!ec.derExpect(kDerSequence, list) || !ec.empty())
            return OcspVerdict::Unreadable;
        bool sawNonce = false;
        while (!list.empty()) {
            ByteCursor ext;
            DerElement id, critical, value;
            bool hasCritical = false;
            if (!list.derExpect(kDerSequence, ext) || !ext.derExpect(kDerOid, id) ||
                !ext.derOptional(kDerBoolean, critical, hasCritical) || !ext.derExpect(kDerOctetString, value) ||
                !ext.empty())
                return OcspVerdict::Unreadable;
            if (!x509oid::equals(id.content, x509oid::kOcspNonce))
                continue;
            sawNonce = true;
            if (!nonceMatches(value.content, nonce))
                return OcspVerdict::NonceMismatch;
        }
        if (!sawNonce)
            log.logInfo("The OCSP response carries no nonce.");
    } else if (!nonce.empty()) {
        // Responders that serve pre-signed responses never echo a nonce; the update times
        // below still bound how old the answer is.
        log.logInfo("The OCSP response carries no nonce.");
    }
    if (match.thisUpdate > now + kOcspClockSkewSeconds)
        return OcspVerdict::NotYetValid;
    if (match.hasNextUpdate && match.nextUpdate < now - kOcspClockSkewSeconds)
        return OcspVerdict::Stale;
    certStatus = match.status;
    return OcspVerdict::Ok;
}

void loadOcspReplyCertificates(const DataBuffer &certsDer, ExtPtrArrayRc &certs, LogBase &log)
{
    loadX509_fromDerElements(certsDer, certs, log);
    log.logDataInt("numCerts", certs.getSize());
}
