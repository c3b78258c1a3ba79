// Path checks over parsed certificates: critical extensions, name constraints, key purposes.
#include "pki/CertPath.h"

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>

#include "foundation/ByteCursor.h"
#include "foundation/StringBuffer.h"
#include "pki/DistinguishedName.h"
#include "pki/ExtKeyUsage.h"
#include "pki/GeneralName.h"
#include "pki/NameConstraints.h"
#include "pki/OrvaneX509.h"
#include "pki/X509Oids.h"

namespace {

using Bytes = std::span<const unsigned char>;
using S = CertPathStatus;

constexpr const char *kStatusText[] = {
    "OK",
    "The certificate has a critical extension that is not processed.",
    "The certificate has a malformed extension.",
    "A name of the certificate is outside the permitted subtrees of an issuer's name constraints.",
    "A name of the certificate is inside the excluded subtrees of an issuer's name constraints.",
    "Name constraints on the path restrict a name form, or use a subtree bound, that cannot be checked.",
    "A name of the certificate cannot be read for an issuer's name constraints.",
    "The certificate's extended key usage does not allow this purpose.",
    "An issuer's extended key usage does not allow this purpose.",
    "The certificate's key usage does not allow this purpose.",
};
static_assert(sizeof kStatusText / sizeof kStatusText[0] == static_cast<size_t>(S::KeyUsageNotAllowed) + 1,
              "one text per status");

// Deviations from the common peers that are kept on purpose (RFC 5280 allows both).
[[maybe_unused]] constexpr const char *kAcceptedInvalid[] = {
    // A trust anchor is an input to validation, not a certificate of the path.
    "a critical extension the library does not process on the trust anchor",
    // anyExtendedKeyUsage names every purpose.
    "anyExtendedKeyUsage as the only key purpose of a TLS certificate or its issuer",
};

// Extensions whose meaning the path checks apply: a critical one of any other type fails. A
// critical certificatePolicies is processed as "any policy will do", which is what RFC 5280
// gives when no explicit policy is required; the extensions that can require one
// (policyConstraints, inhibitAnyPolicy, policyMappings) are not processed, so they fail.
constexpr std::string_view kProcessedExtensions[] = {
    x509oid::kBasicConstraints, x509oid::kKeyUsage,         x509oid::kExtKeyUsage,
    x509oid::kSubjectAltName,   x509oid::kNameConstraints, x509oid::kCertificatePolicies,
};

struct PurposeRule {
    std::string_view keyPurpose;
    uint32_t keyUsage;  // any one of these bits will do when keyUsage is present
};

PurposeRule purposeRule(CertPurpose p)
{
    if (p == CertPurpose::ClientAuth)
        return {x509oid::kKpClientAuth, kKeyUsageDigitalSignature | kKeyUsageKeyAgreement};
    return {x509oid::kKpServerAuth, kKeyUsageDigitalSignature | kKeyUsageKeyEncipherment | kKeyUsageKeyAgreement};
}

bool processed(Bytes oid)
{
    for (std::string_view known : kProcessedExtensions)
        if (x509oid::equals(oid, known))
            return true;
    return false;
}

// certificatePolicies ::= SEQUENCE SIZE (1..MAX) OF SEQUENCE { policyIdentifier OID,
// policyQualifiers SEQUENCE OPTIONAL }
bool policiesWellFormed(Bytes value)
{
    ByteCursor c(value);
    ByteCursor list;
    if (!c.derExpect(kDerSequence, list) || !c.empty() || list.empty())
        return false;
    while (!list.empty()) {
        ByteCursor info;
        DerElement oid, qualifiers;
        bool hasQualifiers = false;
        if (!list.derExpect(kDerSequence, info) || !info.derExpect(kDerOid, oid) || oid.content.empty() ||
            !info.derOptional(kDerSequence, qualifiers, hasQualifiers) || !info.empty())
            return false;
    }
    return true;
}

// Whether a processed extension reads as its type.
bool extensionReads(const OrvaneX509 &cert, const X509Extension &x)
{
    if (x509oid::equals(x.oid, x509oid::kBasicConstraints)) {
        bool present = false, isCa = false;
        int pathLen = -1;
        return cert.basicConstraints(present, isCa, pathLen);
    }
    if (x509oid::equals(x.oid, x509oid::kKeyUsage)) {
        bool present = false;
        uint32_t bits = 0;
        return cert.keyUsage(present, bits);
    }
    if (x509oid::equals(x.oid, x509oid::kExtKeyUsage)) {
        std::vector<Bytes> purposes;
        return readExtKeyUsage(cert, purposes) == ExtKeyUsageStatus::Present;
    }
    if (x509oid::equals(x.oid, x509oid::kSubjectAltName)) {
        std::vector<GeneralName> names;
        return readGeneralNames(x.value, names) == GeneralNameStatus::Ok;
    }
    if (x509oid::equals(x.oid, x509oid::kNameConstraints)) {
        NameConstraints nc;
        GeneralNameStatus base = GeneralNameStatus::Ok;
        const NameConstraintsStatus st = readNameConstraints(x.value, nc, base);
        return st == NameConstraintsStatus::Ok || st == NameConstraintsStatus::MinMaxUsed;
    }
    if (x509oid::equals(x.oid, x509oid::kCertificatePolicies))
        return !x.critical || policiesWellFormed(x.value);
    return true;
}

CertPathFault checkExtensions(const OrvaneX509 &cert, size_t index)
{
    for (const X509Extension &x : cert.extensions()) {
        if (!processed(x.oid)) {
            if (x.critical)
                return {S::UnprocessedCriticalExtension, index, x.oid};
            continue;
        }
        if (!extensionReads(cert, x))
            return {S::MalformedExtension, index, x.oid};
    }
    return {};
}

enum : unsigned char { kAsciiSpace = 0x20, kAsciiDelete = 0x7F };

// A CN the host-name check could take as a DNS name: printable ASCII without blanks.
bool hostLike(const std::string &cn)
{
    if (cn.empty())
        return false;
    for (char c : cn)
        if (static_cast<unsigned char>(c) <= kAsciiSpace || static_cast<unsigned char>(c) >= kAsciiDelete)
            return false;
    return true;
}

// The names name constraints apply to (RFC 5280 4.2.1.10 and 6.1.3): a non-empty subject as a
// directoryName, its emailAddress attributes as rfc822Names, the subject alternative names, and
// for the end entity without a dNSName its CNs, which the host-name check would read as DNS
// names. Texts made here are kept in storage, which outlives the names.
bool namesOf(const OrvaneX509 &cert, bool endEntity, std::vector<GeneralName> &names, std::deque<std::string> &storage)
{
    names.clear();
    if (const X509Extension *san = cert.findExtension(x509oid::bytes(x509oid::kSubjectAltName))) {
        if (readGeneralNames(san->value, names) != GeneralNameStatus::Ok)
            return false;
    }
    bool hasDns = false;
    for (const GeneralName &n : names)
        hasDns = hasDns || n.form == GeneralNameForm::Dns;
    std::vector<Bytes> rdns;
    if (!nameRdns(cert.subjectDer(), rdns))
        return false;
    if (rdns.empty())
        return true;
    names.push_back({GeneralNameForm::Directory, cert.subjectDer()});
    for (Bytes rdn : rdns) {
        ByteCursor c(rdn);
        ByteCursor set;
        if (!c.derExpect(kDerSet, set))
            return false;
        for (ByteCursor atv; set.derExpect(kDerSequence, atv);) {
            DerElement oid, value;
            if (!atv.derExpect(kDerOid, oid) || !atv.derRead(value))
                return false;
            if (x509oid::equals(oid.content, x509oid::kEmail)) {
                names.push_back({GeneralNameForm::Rfc822, value.content});
            } else if (endEntity && !hasDns && x509oid::equals(oid.content, x509oid::kCommonName)) {
                orvane::StringBuffer text;
                appendDnValueText(value, text);
                std::string cn(text.getString(), text.length());
                if (!hostLike(cn))
                    continue;
                storage.push_back(std::move(cn));
                const std::string &kept = storage.back();
                names.push_back(
                    {GeneralNameForm::Dns, {reinterpret_cast<const unsigned char *>(kept.data()), kept.size()}});
            }
        }
    }
    return true;
}

CertPathFault checkNameConstraints(const std::vector<const OrvaneX509 *> &path)
{
    std::vector<GeneralName> names;
    std::deque<std::string> storage;
    for (size_t ca = path.size(); ca-- > 1;) {
        const X509Extension *x = path[ca]->findExtension(x509oid::bytes(x509oid::kNameConstraints));
        if (!x)
            continue;
        NameConstraints nc;
        GeneralNameStatus base = GeneralNameStatus::Ok;
        const NameConstraintsStatus st = readNameConstraints(x->value, nc, base);
        if (st == NameConstraintsStatus::MinMaxUsed)
            return {S::NameUncheckable, ca, x->oid};
        if (st != NameConstraintsStatus::Ok)
            return {S::MalformedExtension, ca, x->oid};
        nc.critical = x->critical;
        for (size_t i = 0; i < ca; ++i) {
            // A self-issued intermediate (a key rollover) carries its issuer's names.
            if (i > 0 && std::equal(path[i]->subjectDer().begin(), path[i]->subjectDer().end(),
                                    path[i]->issuerDer().begin(), path[i]->issuerDer().end()))
                continue;
            if (!namesOf(*path[i], i == 0, names, storage))
                return {S::MalformedName, i, {}};
            for (const GeneralName &n : names) {
                switch (matchNameConstraints(nc, n)) {
                case NameMatch::Ok: break;
                case NameMatch::NotPermitted: return {S::NameNotPermitted, i, x->oid};
                case NameMatch::Excluded: return {S::NameExcluded, i, x->oid};
                case NameMatch::Uncheckable: return {S::NameUncheckable, i, x->oid};
                case NameMatch::BadName: return {S::MalformedName, i, x->oid};
                }
            }
        }
    }
    return {};
}

CertPathFault checkPurpose(const std::vector<const OrvaneX509 *> &path, CertPurpose purpose)
{
    const PurposeRule rule = purposeRule(purpose);
    std::vector<Bytes> purposes;
    // The anchor is exempt, and so is an end entity that is itself the anchor.
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const OrvaneX509 &cert = *path[i];
        const ExtKeyUsageStatus eku = readExtKeyUsage(cert, purposes);
        if (eku == ExtKeyUsageStatus::Malformed)
            return {S::MalformedExtension, i, x509oid::bytes(x509oid::kExtKeyUsage)};
        if (eku == ExtKeyUsageStatus::Present && !extKeyUsageNames(purposes, rule.keyPurpose, true))
            return {i == 0 ? S::PurposeNotAllowed : S::IssuerPurposeNotAllowed, i, x509oid::bytes(x509oid::kExtKeyUsage)};
        if (i != 0)
            continue;
        bool present = false;
        uint32_t bits = 0;
        if (!cert.keyUsage(present, bits))
            return {S::MalformedExtension, i, x509oid::bytes(x509oid::kKeyUsage)};
        if (present && !(bits & rule.keyUsage))
            return {S::KeyUsageNotAllowed, i, x509oid::bytes(x509oid::kKeyUsage)};
    }
    return {};
}

}  // namespace

const char *certPathStatusText(CertPathStatus s)
{
    const auto i = static_cast<size_t>(s);
    return i < sizeof kStatusText / sizeof kStatusText[0] ? kStatusText[i] : "Unknown certificate path status.";
}

CertPathFault checkCertPath(const std::vector<const OrvaneX509 *> &path, CertPurpose purpose)
{
    if (path.empty())
        return {};
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const CertPathFault f = checkExtensions(*path[i], i);
        if (f.status != S::Ok)
            return f;
    }
    CertPathFault f = checkNameConstraints(path);
    if (f.status != S::Ok)
        return f;
    return checkPurpose(path, purpose);
}
