// GeneralName reading through the DER cursor.
#include "pki/GeneralName.h"

#include "foundation/ByteCursor.h"
#include "pki/DistinguishedName.h"

namespace {

enum : uint32_t { kLastGeneralNameTag = static_cast<uint32_t>(GeneralNameForm::RegisteredId) };
enum : uint8_t {
    kDerTagClassContext = 2,
    kDerExplicitZero = derContext(0, true),
};

constexpr const char *kStatusText[] = {
    "OK",
    "The GeneralName is not well-formed DER.",
    "The GeneralName has a tag that is not one of its forms.",
    "The GeneralName is constructed where its form is primitive, or the other way round.",
    "The otherName is not a type OID followed by an explicit value.",
    "The directoryName does not hold one well-formed Name.",
    "The registeredID is empty.",
    "The iPAddress is not an IPv4 or IPv6 address of the right length.",
};
static_assert(sizeof kStatusText / sizeof kStatusText[0] ==
                  static_cast<size_t>(GeneralNameStatus::BadIpAddressLength) + 1,
              "one text per status");

bool constructedForm(GeneralNameForm f)
{
    switch (f) {
    case GeneralNameForm::OtherName:
    case GeneralNameForm::X400Address:
    case GeneralNameForm::Directory:
    case GeneralNameForm::EdiParty: return true;
    default: return false;
    }
}

}  // namespace

const char *generalNameStatusText(GeneralNameStatus s)
{
    const auto i = static_cast<size_t>(s);
    return i < sizeof kStatusText / sizeof kStatusText[0] ? kStatusText[i] : "Unknown GeneralName status.";
}

bool generalNameFormFault(GeneralNameStatus s)
{
    return s != GeneralNameStatus::Ok && s != GeneralNameStatus::Malformed;
}

bool nameRdns(std::span<const unsigned char> nameDer, std::vector<std::span<const unsigned char>> &rdns)
{
    rdns.clear();
    if (checkNameDer(nameDer) != DnStatus::Ok)
        return false;
    ByteCursor top(nameDer);
    ByteCursor list;
    if (!top.derExpect(kDerSequence, list))
        return false;
    for (DerElement rdn; list.derExpect(kDerSet, rdn);)
        rdns.push_back(rdn.encoding);
    return true;
}

GeneralNameStatus readGeneralName(ByteCursor &c, bool inSubtree, GeneralName &out)
{
    using S = GeneralNameStatus;
    DerElement e;
    if (!c.derRead(e))
        return S::Malformed;
    if (e.tagClass != kDerTagClassContext || e.tag > kLastGeneralNameTag)
        return S::UnknownForm;
    const auto form = static_cast<GeneralNameForm>(e.tag);
    if (e.constructed != constructedForm(form))
        return S::WrongConstruction;
    out.form = form;
    out.value = e.content;
    switch (form) {
    case GeneralNameForm::OtherName: {
        // OtherName ::= SEQUENCE { type-id OID, value [0] EXPLICIT ANY }, implicitly tagged.
        ByteCursor body = e.contents();
        DerElement typeId, value;
        if (!body.derExpect(kDerOid, typeId) || typeId.content.empty() || !body.derExpect(kDerExplicitZero, value) ||
            !body.empty())
            return S::BadOtherName;
        return S::Ok;
    }
    case GeneralNameForm::Directory: {
        // Name is a CHOICE, so the tag is explicit: the content is one whole Name.
        ByteCursor body = e.contents();
        DerElement name;
        std::vector<std::span<const unsigned char>> rdns;
        if (!body.derExpect(kDerSequence, name) || !body.empty() || !nameRdns(name.encoding, rdns))
            return S::BadDirectoryName;
        out.value = name.encoding;
        return S::Ok;
    }
    case GeneralNameForm::IpAddress: {
        const size_t n = e.content.size();
        const bool ok = inSubtree ? (n == kIpv4WithMaskLength || n == kIpv6WithMaskLength)
                                  : (n == kIpv4Length || n == kIpv6Length);
        return ok ? S::Ok : S::BadIpAddressLength;
    }
    case GeneralNameForm::RegisteredId: return e.content.empty() ? S::BadRegisteredId : S::Ok;
    default: return S::Ok;
    }
}

GeneralNameStatus readGeneralNames(std::span<const unsigned char> der, std::vector<GeneralName> &out)
{
    out.clear();
    ByteCursor top(der);
    ByteCursor list;
    if (!top.derExpect(kDerSequence, list) || !top.empty() || list.empty())
        return GeneralNameStatus::Malformed;
    while (!list.empty()) {
        GeneralName name;
        const GeneralNameStatus st = readGeneralName(list, false, name);
        if (st != GeneralNameStatus::Ok)
            return st;
        out.push_back(name);
    }
    return GeneralNameStatus::Ok;
}
