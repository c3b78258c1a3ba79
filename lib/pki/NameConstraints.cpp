// Name constraints: the reader of the subtrees and the per-form matching rules.
#include "pki/NameConstraints.h"

#include <string>
#include <string_view>

#include "foundation/ByteCursor.h"
#include "foundation/StringBuffer.h"
#include "pki/DistinguishedName.h"
#include "pki/OrvaneX509.h"
#include "pki/X509Oids.h"

namespace {

using Bytes = std::span<const unsigned char>;

enum : uint8_t {
    kDerPermittedSubtrees = derContext(0, true),
    kDerExcludedSubtrees = derContext(1, true),
    kDerSubtreeMinimum = derContext(0, false),
    kDerSubtreeMaximum = derContext(1, false),
};

std::string_view text(Bytes b) { return {reinterpret_cast<const char *>(b.data()), b.size()}; }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

bool checkedForm(GeneralNameForm f)
{
    return f == GeneralNameForm::Dns || f == GeneralNameForm::Rfc822 || f == GeneralNameForm::IpAddress ||
           f == GeneralNameForm::Directory;
}

// GeneralSubtrees ::= SEQUENCE SIZE (1..MAX) OF GeneralSubtree
NameConstraintsStatus readSubtrees(const DerElement &e, std::vector<GeneralName> &out, GeneralNameStatus &baseStatus)
{
    ByteCursor list = e.contents();
    if (list.empty())
        return NameConstraintsStatus::Malformed;
    while (!list.empty()) {
        ByteCursor subtree;
        if (!list.derExpect(kDerSequence, subtree))
            return NameConstraintsStatus::BadSubtree;
        GeneralName base;
        baseStatus = readGeneralName(subtree, true, base);
        if (baseStatus != GeneralNameStatus::Ok)
            return NameConstraintsStatus::BadBase;
        if (subtree.empty()) {
            out.push_back(base);
            continue;
        }
        DerElement bound;
        bool min = false, max = false;
        if (!subtree.derOptional(kDerSubtreeMinimum, bound, min) || !subtree.derOptional(kDerSubtreeMaximum, bound, max))
            return NameConstraintsStatus::BadSubtree;
        if (!subtree.empty())
            return NameConstraintsStatus::BadSubtree;
        // DER leaves out a minimum of 0, so any bound present is one the profile forbids.
        return NameConstraintsStatus::MinMaxUsed;
    }
    return NameConstraintsStatus::Ok;
}

// A DNS name is within the base when it is the base or the base with labels added on the left;
// a base starting with '.' holds only names below it. The empty base holds every name.
bool dnsWithin(std::string_view name, std::string_view base)
{
    if (base.empty())
        return true;
    if (name.size() < base.size())
        return false;
    const size_t cut = name.size() - base.size();
    if (cut > 0 && base.front() != '.' && name[cut - 1] != '.')
        return false;
    return equalNoCase(name.substr(cut), base);
}

// A mailbox against a base that is a mailbox (exact local part, any-case host), a host (every
// mailbox at that host) or ".domain" (every mailbox at a host below it).
bool mailboxWithin(std::string_view mailbox, std::string_view base)
{
    const size_t at = mailbox.rfind('@');
    const std::string_view host = mailbox.substr(at + 1);
    const size_t baseAt = base.rfind('@');
    if (baseAt != std::string_view::npos)
        return mailbox.substr(0, at) == base.substr(0, baseAt) && equalNoCase(host, base.substr(baseAt + 1));
    if (!base.empty() && base.front() == '.')
        return host.size() > base.size() && equalNoCase(host.substr(host.size() - base.size()), base);
    return !base.empty() && equalNoCase(host, base);
}

// An address against an address and mask of the same family.
bool addressWithin(Bytes addr, Bytes base)
{
    if (base.size() != 2 * addr.size())
        return false;
    const Bytes net = base.first(addr.size()), mask = base.subspan(addr.size());
    for (size_t i = 0; i < addr.size(); ++i)
        if ((addr[i] & mask[i]) != (net[i] & mask[i]))
            return false;
    return true;
}

bool isStringType(const DerElement &v)
{
    switch (v.tagClass == 0 && !v.constructed ? v.identifier : 0) {
    case kDerUtf8String:
    case kDerPrintableString:
    case kDerIa5String:
    case kDerNumericString:
    case kDerVisibleString:
    case kDerT61String:
    case kDerBmpString:
    case kDerUniversalString: return true;
    default: return false;
    }
}

// The value's text with ASCII case folded, runs of blanks made one space and the ends trimmed,
// so that the same name in another string type or spacing compares equal.
std::string foldedText(const DerElement &v)
{
    orvane::StringBuffer raw;
    appendDnValueText(v, raw);
    std::string out;
    bool blank = false;
    for (const char *p = raw.getString(); *p; ++p) {
        if (*p == ' ' || *p == '\t') {
            blank = !out.empty();
            continue;
        }
        if (blank)
            out += ' ';
        blank = false;
        out += lowerAscii(*p);
    }
    return out;
}

bool attributeEqual(ByteCursor a, ByteCursor b)
{
    DerElement oa, va, ob, vb;
    if (!a.derExpect(kDerOid, oa) || !a.derRead(va) || !b.derExpect(kDerOid, ob) || !b.derRead(vb))
        return false;
    if (!std::equal(oa.content.begin(), oa.content.end(), ob.content.begin(), ob.content.end()))
        return false;
    if (isStringType(va) && isStringType(vb))
        return foldedText(va) == foldedText(vb);
    // Other types only byte for byte: no text rendering may make two different values equal.
    return std::equal(va.encoding.begin(), va.encoding.end(), vb.encoding.begin(), vb.encoding.end());
}

// Two RDN SETs (well-formed, checked by nameRdns) holding the same attributes in any order.
bool rdnEqual(Bytes a, Bytes b)
{
    ByteCursor ca(a), cb(b);
    ByteCursor sa, sb;
    if (!ca.derExpect(kDerSet, sa) || !cb.derExpect(kDerSet, sb))
        return false;
    std::vector<ByteCursor> left, right;
    for (ByteCursor atv; sa.derExpect(kDerSequence, atv);)
        left.push_back(atv);
    for (ByteCursor atv; sb.derExpect(kDerSequence, atv);)
        right.push_back(atv);
    if (left.size() != right.size())
        return false;
    for (const ByteCursor &x : left) {
        bool found = false;
        for (const ByteCursor &y : right)
            found = found || attributeEqual(x, y);
        if (!found)
            return false;
    }
    return true;
}

// The directory name lies within the base when the base's RDNs begin it.
bool directoryWithin(Bytes name, Bytes base)
{
    std::vector<Bytes> n, b;
    if (!nameRdns(name, n) || !nameRdns(base, b) || b.size() > n.size())
        return false;
    for (size_t i = 0; i < b.size(); ++i)
        if (!rdnEqual(n[i], b[i]))
            return false;
    return true;
}

bool within(const GeneralName &name, const GeneralName &base)
{
    switch (name.form) {
    case GeneralNameForm::Dns: return dnsWithin(text(name.value), text(base.value));
    case GeneralNameForm::Rfc822: return mailboxWithin(text(name.value), text(base.value));
    case GeneralNameForm::IpAddress: return addressWithin(name.value, base.value);
    case GeneralNameForm::Directory: return directoryWithin(name.value, base.value);
    default: return false;
    }
}

}  // namespace

NameConstraintsStatus readNameConstraints(Bytes value, NameConstraints &out, GeneralNameStatus &baseStatus)
{
    // NameConstraints ::= SEQUENCE { permittedSubtrees [0] OPTIONAL, excludedSubtrees [1] OPTIONAL }
    using S = NameConstraintsStatus;
    out.permitted.clear();
    out.excluded.clear();
    baseStatus = GeneralNameStatus::Ok;
    ByteCursor top(value);
    ByteCursor body;
    if (!top.derExpect(kDerSequence, body) || !top.empty())
        return S::Malformed;
    DerElement permitted, excluded;
    bool hasPermitted = false, hasExcluded = false;
    if (!body.derOptional(kDerPermittedSubtrees, permitted, hasPermitted) ||
        !body.derOptional(kDerExcludedSubtrees, excluded, hasExcluded) || !body.empty() ||
        !(hasPermitted || hasExcluded))
        return S::Malformed;
    if (hasPermitted) {
        const S st = readSubtrees(permitted, out.permitted, baseStatus);
        if (st != S::Ok)
            return st;
    }
    return hasExcluded ? readSubtrees(excluded, out.excluded, baseStatus) : S::Ok;
}

NameMatch matchNameConstraints(const NameConstraints &nc, const GeneralName &name)
{
    if (!checkedForm(name.form)) {
        if (!nc.critical)
            return NameMatch::Ok;
        for (const auto *list : {&nc.permitted, &nc.excluded})
            for (const GeneralName &base : *list)
                if (base.form == name.form)
                    return NameMatch::Uncheckable;
        return NameMatch::Ok;
    }
    if (name.form == GeneralNameForm::Rfc822 && text(name.value).find('@') == std::string_view::npos) {
        for (const auto *list : {&nc.permitted, &nc.excluded})
            for (const GeneralName &base : *list)
                if (base.form == name.form)
                    return NameMatch::BadName;
        return NameMatch::Ok;
    }
    bool constrained = false, permitted = false;
    for (const GeneralName &base : nc.permitted) {
        if (base.form != name.form)
            continue;
        constrained = true;
        permitted = permitted || within(name, base);
    }
    if (constrained && !permitted)
        return NameMatch::NotPermitted;
    for (const GeneralName &base : nc.excluded)
        if (base.form == name.form && within(name, base))
            return NameMatch::Excluded;
    return NameMatch::Ok;
}

bool nameExtensionsWellFormed(const std::vector<X509Extension> &extensions, Bytes &badOid, const char *&reason)
{
    for (const X509Extension &x : extensions) {
        GeneralNameStatus st = GeneralNameStatus::Ok;
        if (x509oid::equals(x.oid, x509oid::kSubjectAltName) || x509oid::equals(x.oid, x509oid::kIssuerAltName)) {
            std::vector<GeneralName> names;
            st = readGeneralNames(x.value, names);
        } else if (x509oid::equals(x.oid, x509oid::kNameConstraints)) {
            NameConstraints nc;
            (void)readNameConstraints(x.value, nc, st);
        }
        if (generalNameFormFault(st)) {
            badOid = x.oid;
            reason = generalNameStatusText(st);
            return false;
        }
    }
    return true;
}
