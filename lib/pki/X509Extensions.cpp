// Certificate extensions by OID, the key identifiers, rfc822 names, the OCSP responder address,
// SubjectPublicKeyInfo fingerprints and pin sets.
#include <algorithm>
#include <climits>

#include "crypto/hash/HashRegistry.h"
#include "doc/asn1/DerXml.h"
#include "foundation/ByteCursor.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/OrvaneX509.h"
#include "pki/X509Oids.h"
#include "text/ContentCoding.h"

namespace {

enum : uint8_t {
    kDerAkiKeyId = derContext(0, false),
    kDerAkiIssuer = derContext(1, true),
    kDerAkiSerial = derContext(2, false),
    kDerGeneralNameRfc822 = derContext(1, false),
    kDerGeneralNameDns = derContext(2, false),
    kDerGeneralNameIp = derContext(7, false),
    kDerClassContextSpecific = 2,
};
enum : uint8_t { kDerTrue = 0xFF, kDerFalse = 0x00 };
// keyUsage has nine named bits; a pathLenConstraint of 2^31 or more is no practical limit.
enum : uint32_t { kKeyUsageNamedBits = 9, kMaxPathLenBytes = 4 };
enum : int { kMinPinSetItems = 3, kNoPathLenLimit = INT32_MAX };

// Deviations from DER the extension readers accept because certificates in use carry them and
// the common peers read them too.
[[maybe_unused]] constexpr const char *kAcceptedInvalid[] = {
    // X.690 11.2.2 wants trailing zero bits of a named-bit list dropped; many CAs keep a whole byte.
    "a keyUsage BIT STRING with trailing zero bits",
};

using ExtStatus = X509ExtStatus;

// BasicConstraints ::= SEQUENCE { cA BOOLEAN DEFAULT FALSE, pathLenConstraint INTEGER (0..MAX) OPTIONAL }
ExtStatus readBasicConstraints(DerBytes value, bool &isCa, int &pathLen)
{
    isCa = false;
    pathLen = -1;
    ByteCursor c(value);
    ByteCursor body;
    DerElement e;
    bool has = false;
    if (!c.derExpect(kDerSequence, body) || !c.empty() || !body.derOptional(kDerBoolean, e, has))
        return ExtStatus::NotDer;
    if (has) {
        if (e.content.size() != 1 || (e.content[0] != kDerTrue && e.content[0] != kDerFalse))
            return ExtStatus::BadBoolean;
        if (e.content[0] == kDerFalse)
            return ExtStatus::DefaultEncoded;
        isCa = true;
    }
    if (!body.derOptional(kDerInteger, e, has) || !body.empty())
        return ExtStatus::NotDer;
    if (!has)
        return ExtStatus::Ok;
    const DerIntegerForm form = derIntegerForm(e.content);
    if (form != DerIntegerForm::Positive && form != DerIntegerForm::Zero)
        return ExtStatus::BadInteger;
    if (!isCa)
        return ExtStatus::PathLenWithoutCa;
    // A leading 00 of a positive INTEGER is no value byte.
    const DerBytes mag = e.content[0] == 0 && e.content.size() > 1 ? e.content.subspan(1) : e.content;
    if (mag.size() > kMaxPathLenBytes || (mag.size() == kMaxPathLenBytes && (mag[0] & 0x80))) {
        pathLen = kNoPathLenLimit;
        return ExtStatus::Ok;
    }
    uint32_t v = 0;
    for (unsigned char b : mag)
        v = v << 8 | b;
    pathLen = static_cast<int>(v);
    return ExtStatus::Ok;
}

// KeyUsage ::= BIT STRING; bit 0 is the top bit of the first octet after the unused-bits count.
ExtStatus readKeyUsage(DerBytes value, uint32_t &bits)
{
    bits = 0;
    ByteCursor c(value);
    DerElement e;
    if (!c.derExpect(kDerBitString, e) || !c.empty())
        return ExtStatus::NotDer;
    if (derBitStringForm(e.content) != DerBitStringForm::Der)
        return ExtStatus::BadBitString;
    const DerBytes octets = e.content.subspan(1);
    const uint32_t length = static_cast<uint32_t>(octets.size() * 8 - e.content[0]);
    for (uint32_t n = 0; n < kKeyUsageNamedBits && n < length; ++n) {
        if (octets[n / 8] & (0x80 >> (n % 8)))
            bits |= 1u << n;
    }
    return ExtStatus::Ok;
}

// SubjectKeyIdentifier ::= OCTET STRING
ExtStatus readSubjectKeyId(DerBytes value, DerBytes &id)
{
    ByteCursor c(value);
    DerElement e;
    if (!c.derExpect(kDerOctetString, e) || !c.empty())
        return ExtStatus::NotDer;
    id = e.content;
    return ExtStatus::Ok;
}

// GeneralNames ::= SEQUENCE SIZE (1..MAX) OF GeneralName, read as far as its outer form: each
// element one context-specific DER element. What each form holds is path validation's to read.
ExtStatus readGeneralNamesOuter(ByteCursor names)
{
    if (names.empty())
        return ExtStatus::EmptyList;
    DerElement name;
    while (!names.empty()) {
        if (!names.derRead(name) || name.tagClass != kDerClassContextSpecific)
            return ExtStatus::NotDer;
    }
    return ExtStatus::Ok;
}

// AuthorityKeyIdentifier ::= SEQUENCE { keyIdentifier [0] IMPLICIT OCTET STRING OPTIONAL,
//     authorityCertIssuer [1] IMPLICIT GeneralNames OPTIONAL,
//     authorityCertSerialNumber [2] IMPLICIT INTEGER OPTIONAL }, the last two together or neither.
ExtStatus readAuthorityKeyId(DerBytes value, DerBytes &id, bool &hasId)
{
    hasId = false;
    ByteCursor c(value);
    ByteCursor body;
    DerElement keyId, issuer, serial;
    bool hasIssuer = false, hasSerial = false;
    if (!c.derExpect(kDerSequence, body) || !c.empty() || !body.derOptional(kDerAkiKeyId, keyId, hasId) ||
        !body.derOptional(kDerAkiIssuer, issuer, hasIssuer) || !body.derOptional(kDerAkiSerial, serial, hasSerial) ||
        !body.empty())
        return ExtStatus::NotDer;
    if (hasIssuer != hasSerial)
        return ExtStatus::AkiIssuerWithoutSerial;
    if (hasIssuer) {
        const ExtStatus s = readGeneralNamesOuter(issuer.contents());
        if (s != ExtStatus::Ok)
            return s;
        const DerIntegerForm f = derIntegerForm(serial.content);
        if (f == DerIntegerForm::Empty || f == DerIntegerForm::NotMinimal)
            return ExtStatus::BadInteger;
    }
    if (hasId)
        id = keyId.content;
    return ExtStatus::Ok;
}

// SubjectAltName ::= GeneralNames
ExtStatus readSubjectAltNameOuter(DerBytes value, ByteCursor &names)
{
    ByteCursor c(value);
    if (!c.derExpect(kDerSequence, names) || !c.empty())
        return ExtStatus::NotDer;
    return readGeneralNamesOuter(names);
}

// The pin set's items: split at commas outside double quotes, each trimmed.
std::vector<std::string> splitPinSet(const char *text)
{
    std::vector<std::string> items;
    std::string cur;
    bool quoted = false;
    for (const char *s = text; *s; ++s) {
        if (*s == '"')
            quoted = !quoted;
        if (*s == ',' && !quoted) {
            items.push_back(cur);
            cur.clear();
            continue;
        }
        cur += *s;
    }
    items.push_back(cur);
    for (std::string &item : items) {
        orvane::StringBuffer sb;
        sb.append(item.c_str());
        sb.trimWhitespace();
        item = sb.getString();
    }
    return items;
}

}  // namespace

const X509Extension *OrvaneX509::findExtension(DerBytes oid) const
{
    if (!isLoaded())
        return nullptr;
    for (const X509Extension &x : m_extensions) {
        if (x.oid.size() == oid.size() && std::equal(oid.begin(), oid.end(), x.oid.begin()))
            return &x;
    }
    return nullptr;
}

bool OrvaneX509::getExtensionDer(const char *oid, DataBuffer &out) const
{
    out.clear();
    DataBuffer content;
    if (!x509oid::fromText(oid, content))
        return false;
    const X509Extension *x = findExtension({content.getData(), content.getSize()});
    return x && out.append(x->value.data(), static_cast<uint32_t>(x->value.size()));
}

bool OrvaneX509::getExtensionXml(const char *oid, orvane::StringBuffer &out, LogBase &log) const
{
    out.clear();
    DataBuffer der;
    if (!getExtensionDer(oid, der))
        return false;
    return der_to_xml(der, true, false, out, nullptr, log);
}

const char *x509ExtStatusText(X509ExtStatus s)
{
    switch (s) {
    case ExtStatus::Ok: return "The extension is well formed.";
    case ExtStatus::NotRead: return "The extension is not read here.";
    case ExtStatus::NotDer: return "The extension value does not decode as its type.";
    case ExtStatus::BadBoolean: return "A BOOLEAN in the extension is not DER TRUE.";
    case ExtStatus::DefaultEncoded: return "The extension encodes a DEFAULT value (cA FALSE).";
    case ExtStatus::PathLenWithoutCa: return "pathLenConstraint is set in a certificate that is not a CA.";
    case ExtStatus::BadInteger: return "An INTEGER in the extension is negative or not minimally encoded.";
    case ExtStatus::BadBitString: return "The extension BIT STRING has a bad unused-bits count or set padding bits.";
    case ExtStatus::AkiIssuerWithoutSerial:
        return "authorityCertIssuer and authorityCertSerialNumber must be both present or both absent.";
    case ExtStatus::EmptyList: return "The extension holds an empty list where at least one entry is required.";
    }
    return "Invalid extension.";
}

X509ExtStatus OrvaneX509::extensionStatus(const X509Extension &x) const
{
    bool flag = false;
    int n = 0;
    uint32_t bits = 0;
    DerBytes id;
    ByteCursor names;
    if (x509oid::equals(x.oid, x509oid::kBasicConstraints))
        return readBasicConstraints(x.value, flag, n);
    if (x509oid::equals(x.oid, x509oid::kKeyUsage))
        return readKeyUsage(x.value, bits);
    if (x509oid::equals(x.oid, x509oid::kSubjectKeyId))
        return readSubjectKeyId(x.value, id);
    if (x509oid::equals(x.oid, x509oid::kAuthorityKeyId))
        return readAuthorityKeyId(x.value, id, flag);
    if (x509oid::equals(x.oid, x509oid::kSubjectAltName))
        return readSubjectAltNameOuter(x.value, names);
    return ExtStatus::NotRead;
}

bool OrvaneX509::subjectKeyIdBytes(DerBytes &out) const
{
    const X509Extension *x = findExtension(x509oid::bytes(x509oid::kSubjectKeyId));
    DerBytes id;
    if (!x || readSubjectKeyId(x->value, id) != ExtStatus::Ok || id.empty())
        return false;
    out = id;
    return true;
}

bool OrvaneX509::authorityKeyIdBytes(DerBytes &out) const
{
    const X509Extension *x = findExtension(x509oid::bytes(x509oid::kAuthorityKeyId));
    DerBytes id;
    bool hasId = false;
    if (!x || readAuthorityKeyId(x->value, id, hasId) != ExtStatus::Ok || !hasId || id.empty())
        return false;
    out = id;
    return true;
}

bool OrvaneX509::getSubjectKeyIdentifier(orvane::StringBuffer &out, LogBase &log) const
{
    LogContextExitor ctx(log, "getSubjectKeyIdentifier");
    out.clear();
    DerBytes id;
    return subjectKeyIdBytes(id) && ContentCoding::encodeBase64(id.data(), static_cast<uint32_t>(id.size()), out) &&
           out.length() != 0;
}

bool OrvaneX509::getAuthorityKeyIdentifier(orvane::StringBuffer &out, LogBase &log) const
{
    LogContextExitor ctx(log, "getAuthorityKeyIdentifier");
    out.clear();
    DerBytes id;
    if (!authorityKeyIdBytes(id)) {
        if (findExtension(x509oid::bytes(x509oid::kAuthorityKeyId))) {
            orvane::StringBuffer xml;
            getExtensionXml("2.5.29.35", xml, log);
            log.logDataSb("authKeyIdXml", xml);
        }
        return false;
    }
    return ContentCoding::encodeBase64(id.data(), static_cast<uint32_t>(id.size()), out) && out.length() != 0;
}

bool OrvaneX509::getRfc822Name(XString &out, LogBase &log) const
{
    LogContextExitor ctx(log, "getRfc822Name");
    out.clear();
    // SubjectAltName ::= GeneralNames ::= SEQUENCE OF GeneralName; rfc822Name [1] IA5String
    const X509Extension *x = findExtension(x509oid::bytes(x509oid::kSubjectAltName));
    if (!x)
        return false;
    ByteCursor names;
    orvane::StringBuffer joined;
    if (readSubjectAltNameOuter(x->value, names) == ExtStatus::Ok) {
        DerElement name;
        while (names.derRead(name)) {
            if (!name.is(kDerGeneralNameRfc822) || name.content.empty())
                continue;
            if (joined.length() != 0)
                joined.appendChar(',');
            joined.appendN(name.content.data(), static_cast<uint32_t>(name.content.size()));
        }
    }
    if (joined.length() == 0) {
        log.logError("Unexpected SubjectAltName");
        orvane::StringBuffer xml;
        getExtensionXml("2.5.29.17", xml, log);
        log.logDataSb("SubjectAltNameXml", xml);
        return false;
    }
    out.setFromSbUtf8(joined);
    return true;
}

bool OrvaneX509::getEmailAddress(XString &out, LogBase &log) const
{
    getSubjectE(out, log);
    if (out.isEmpty()) {
        LogNull quiet(log);
        getRfc822Name(out, quiet);
    }
    return true;
}

bool OrvaneX509::getOcspUrl(orvane::StringBuffer &out, LogBase &log) const
{
    // AuthorityInfoAccessSyntax ::= SEQUENCE OF SEQUENCE { accessMethod OID, accessLocation GeneralName }
    const X509Extension *x = findExtension(x509oid::bytes(x509oid::kAuthorityInfoAccess));
    if (!x) {
        log.logInfo("No AuthorityAccessInfo (OCSP) extension.");
        return false;
    }
    ByteCursor c(x->value);
    ByteCursor list, desc;
    if (c.derExpect(kDerSequence, list) && c.empty()) {
        while (list.derExpect(kDerSequence, desc)) {
            DerElement method, location;
            if (!desc.derExpect(kDerOid, method) || !x509oid::equals(method.content, x509oid::kAccessOcsp))
                continue;
            if (!desc.derRead(location) || location.tagClass != 2 || location.constructed)
                break;
            out.appendN(location.content.data(), static_cast<uint32_t>(location.content.size()));
            return !location.content.empty();
        }
    }
    log.logError("No OCSP OID.");
    orvane::StringBuffer xml;
    getExtensionXml("1.3.6.1.5.5.7.1.1", xml, log);
    log.logDataSb("AuthorityAccessInfo", xml);
    return false;
}

bool OrvaneX509::getSpkiFingerprint(const char *hashName, const char *encodingName, XString &out, LogBase &log) const
{
    LogContextExitor ctx(log, "getSpkiFingerprint");
    if (!isLoaded()) {
        log.logError("No SubjectPublicKeyInfo found in ASN.1");
        return false;
    }
    const DerBytes spki = spkiDer();
    DataBuffer digest;
    const int hashId = hashAlgorithmIdFromName(hashName);
    if (hashId == kHashNone) {
        digest.append(spki.data(), static_cast<uint32_t>(spki.size()));
    } else if (hashBytesToBuffer(spki.data(), static_cast<uint32_t>(spki.size()), hashId, digest) != HashStatus::Ok) {
        log.logError("Failed to hash the SubjectPublicKeyInfo.");
        return false;
    }
    orvane::StringBuffer text;
    if (!digest.encodeContents(encodingName, text))
        return false;
    return out.appendSbUtf8(text);
}

bool OrvaneX509::matchesPinSet(XString &pinSet, LogBase &log) const
{
    LogContextExitor ctx(log, "matchesPinSet");
    const std::vector<std::string> items = splitPinSet(pinSet.getUtf8());
    if (items.size() < static_cast<size_t>(kMinPinSetItems)) {
        log.logError("Not enough strings in the pinset.");
        log.logDataX("pinset", pinSet);
        return false;
    }
    XString fingerprint;
    if (!getSpkiFingerprint(items[0].c_str(), items[1].c_str(), fingerprint, log))
        return false;
    orvane::StringBuffer fp;
    fp.append(fingerprint.getUtf8());
    const bool hex = orvane::StringBuffer(items[1].c_str()).beginsWithNoCase("hex");
    if (hex)
        fp.toLowerCase();
    for (size_t i = 2; i < items.size(); ++i) {
        orvane::StringBuffer pin;
        pin.append(items[i].c_str());
        if (hex)
            pin.toLowerCase();
        if (pin.equalsSb(fp))
            return true;
    }
    log.logError("No SPKI pinning match found.");
    return false;
}

bool OrvaneX509::isIssuedBy(const OrvaneX509 &candidate, LogBase &log) const
{
    (void)log;
    if (!isLoaded() || !candidate.isLoaded())
        return false;
    // RFC 5280 6.1.3 (a)(4): the names chain on every link; matching key identifiers never
    // stand in for them, they only tell apart issuers that share a name (a re-keyed CA).
    const DerBytes issuer = issuerDer(), subject = candidate.subjectDer();
    if (issuer.size() != subject.size() || !std::equal(issuer.begin(), issuer.end(), subject.begin()))
        return false;
    DerBytes aki, ski;
    if (authorityKeyIdBytes(aki) && candidate.subjectKeyIdBytes(ski))
        return aki.size() == ski.size() && std::equal(aki.begin(), aki.end(), ski.begin());
    return true;
}

bool OrvaneX509::basicConstraints(bool &present, bool &isCa, int &pathLen) const
{
    present = isCa = false;
    pathLen = -1;
    const X509Extension *x = findExtension(x509oid::bytes(x509oid::kBasicConstraints));
    if (!x)
        return true;
    present = true;
    if (readBasicConstraints(x->value, isCa, pathLen) == ExtStatus::Ok)
        return true;
    isCa = false;
    pathLen = -1;
    return false;
}

bool OrvaneX509::keyUsage(bool &present, uint32_t &bits) const
{
    present = false;
    bits = 0;
    const X509Extension *x = findExtension(x509oid::bytes(x509oid::kKeyUsage));
    if (!x)
        return true;
    present = true;
    if (readKeyUsage(x->value, bits) == ExtStatus::Ok)
        return true;
    bits = 0;
    return false;
}

bool OrvaneX509::subjectAltNames(std::vector<DerBytes> &dnsNames, std::vector<DerBytes> &ipAddresses) const
{
    dnsNames.clear();
    ipAddresses.clear();
    const X509Extension *x = findExtension(x509oid::bytes(x509oid::kSubjectAltName));
    if (!x)
        return true;
    ByteCursor names;
    if (readSubjectAltNameOuter(x->value, names) != ExtStatus::Ok)
        return false;
    DerElement name;
    while (!names.empty()) {
        if (!names.derRead(name))
            return false;
        if (name.is(kDerGeneralNameDns))
            dnsNames.push_back(name.content);
        else if (name.is(kDerGeneralNameIp))
            ipAddresses.push_back(name.content);
    }
    return true;
}
