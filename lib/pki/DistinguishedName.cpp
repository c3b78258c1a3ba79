// DN text from DER Names and DER Names from DN text, read and written through the house
// cursor and builder.
#include "pki/DistinguishedName.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "doc/asn1/Asn1.h"
#include "doc/asn1/Oid.h"
#include "foundation/ByteBuilder.h"
#include "foundation/ByteCursor.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/X509Oids.h"
#include "text/ContentCoding.h"
#include "text/UnicodeTransform.h"

namespace {

struct AttrName {
    std::string_view oid;
    const char *name;
    const char *lower;  // under "DN_Lowercase"
};

constexpr AttrName kAttrNames[] = {
    {x509oid::kEmail, "E", "e"},
    {x509oid::kCommonName, "CN", "cn"},
    {x509oid::kOrgUnit, "OU", "ou"},
    {x509oid::kOrganization, "O", "o"},
    {x509oid::kLocality, "L", "l"},
    {x509oid::kState, "ST", "st"},
    {x509oid::kStreet, "STREET", "street"},
    {x509oid::kCountry, "C", "c"},
    {x509oid::kPostalCode, "PostalCode", "PostalCode"},
    {x509oid::kOrganizationId, "OrganizationID", "OrganizationID"},
    {x509oid::kSurname, "SN", "sn"},
    {x509oid::kSerialNumber, "SERIALNUMBER", "SERIALNUMBER"},
    {x509oid::kTitle, "Title", "Title"},
    {x509oid::kDescription, "Description", "Description"},
    {x509oid::kSearchGuide, "SearchGuide", "SearchGuide"},
    {x509oid::kBusinessCategory, "BusinessCategory", "BusinessCategory"},
    {x509oid::kPostalAddress, "PostalAddress", "PostalAddress"},
    {x509oid::kPostOfficeBox, "PostOfficeBox", "PostOfficeBox"},
    {x509oid::kDeliveryOffice, "PhysicalDeliveryOfficeName", "PhysicalDeliveryOfficeName"},
    {x509oid::kTelephone, "TelephoneNumber", "TelephoneNumber"},
    {x509oid::kFax, "FaxNumber", "FaxNumber"},
    {x509oid::kGivenName, "G", "g"},
    {x509oid::kDomainComponent, "DC", "DC"},
};

// The attribute names DN text input accepts (exact case).
struct InputName {
    const char *name;
    std::string_view oid;
};

constexpr InputName kInputNames[] = {
    {"CN", x509oid::kCommonName}, {"L", x509oid::kLocality},         {"ST", x509oid::kState},
    {"S", x509oid::kState},       {"O", x509oid::kOrganization},     {"OU", x509oid::kOrgUnit},
    {"C", x509oid::kCountry},     {"STREET", x509oid::kStreet},      {"SN", x509oid::kSurname},
    {"SERIALNUMBER", x509oid::kSerialNumber}, {"E", x509oid::kEmail}, {"DC", x509oid::kDomainComponent},
};

void appendLatin1(std::span<const unsigned char> in, orvane::StringBuffer &out)
{
    for (unsigned char b : in) {
        if (b < 0x80) {
            out.appendChar(static_cast<char>(b));
        } else {
            out.appendChar(static_cast<char>(0xC0 | (b >> 6)));
            out.appendChar(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
}

// UTF-16 or UTF-32 big-endian code units to UTF-8; an incomplete last unit is dropped.
void appendWideBe(std::span<const unsigned char> in, size_t unit, orvane::StringBuffer &out)
{
    if (unit == 2) {
        std::vector<char16_t> units;
        units.reserve(in.size() / 2);
        for (size_t i = 0; i + 1 < in.size(); i += 2)
            units.push_back(static_cast<char16_t>(in[i] << 8 | in[i + 1]));
        DataBuffer utf8;
        utf16UnitsToUtf8(units.data(), units.size(), utf8);
        out.appendN(reinterpret_cast<const char *>(utf8.getData()), utf8.getSize());
        return;
    }
    for (size_t i = 0; i + 3 < in.size(); i += 4) {
        const uint32_t cp = static_cast<uint32_t>(in[i]) << 24 | in[i + 1] << 16 | in[i + 2] << 8 | in[i + 3];
        unsigned char buf[4];
        uint32_t n = 0;
        utf8EncodeCodePoint(cp, buf, &n);
        out.appendN(reinterpret_cast<const char *>(buf), n);
    }
}

void appendLowerHex(std::span<const unsigned char> bytes, orvane::StringBuffer &out)
{
    orvane::StringBuffer hex;
    hex.appendHexBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
    hex.toLowerCase();
    out.appendSb(hex);
}

// The text of an attribute value, by its ASN.1 type.
void appendValueText(const DerElement &v, bool hexForm, orvane::StringBuffer &out)
{
    if (hexForm) {
        out.appendChar('#');
        appendLowerHex(v.encoding, out);
        return;
    }
    const char *p = reinterpret_cast<const char *>(v.content.data());
    const uint32_t n = static_cast<uint32_t>(v.content.size());
    switch (v.tagClass == 0 && !v.constructed ? v.identifier : 0) {
    case kDerUtf8String:
    case kDerPrintableString:
    case kDerIa5String:
    case kDerNumericString:
    case kDerVisibleString: out.appendN(p, n); return;
    case kDerT61String: appendLatin1(v.content, out); return;
    case kDerBmpString: appendWideBe(v.content, 2, out); return;
    case kDerUniversalString: appendWideBe(v.content, 4, out); return;
    case kDerInteger:
        if (n == 0)
            out.append("00");
        else
            out.appendHexBytes(p, n, false);
        return;
    case kDerOctetString: ContentCoding::encodeBase64(p, n, out); return;
    default:
        out.appendChar('#');
        appendLowerHex(v.encoding, out);
        return;
    }
}

const AttrName *findAttrName(std::span<const unsigned char> oid)
{
    for (const AttrName &a : kAttrNames) {
        if (x509oid::equals(oid, a.oid))
            return &a;
    }
    return nullptr;
}

bool isAscii(const std::string &s)
{
    for (unsigned char c : s) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

// The text's parts at commas outside double quotes and not after a backslash; quotes and
// backslashes stay in the parts.
std::vector<std::string> splitDnText(const char *text)
{
    std::vector<std::string> parts;
    std::string cur;
    bool quoted = false;
    for (const char *s = text; *s; ++s) {
        if (*s == '\\' && s[1]) {
            cur += *s++;
            cur += *s;
            continue;
        }
        if (*s == '"')
            quoted = !quoted;
        if (*s == ',' && !quoted) {
            parts.push_back(cur);
            cur.clear();
            continue;
        }
        cur += *s;
    }
    parts.push_back(cur);
    return parts;
}

std::string trimmed(const std::string &s)
{
    orvane::StringBuffer sb;
    sb.append(s.c_str());
    sb.trimWhitespace();
    return sb.getString();
}

// ---- Strict reading of a Name ----

using DerBytes = std::span<const unsigned char>;

// Attributes whose value is a character string (DirectoryString and the PKCS#9 and RFC 4519 string
// attributes). Their values must be one of the string types; types outside this list (X.501's
// ANY) are not judged.
constexpr std::string_view kStringAttributes[] = {
    x509oid::kCommonName,  x509oid::kSurname,          x509oid::kSerialNumber,     x509oid::kCountry,
    x509oid::kLocality,    x509oid::kState,            x509oid::kStreet,           x509oid::kOrganization,
    x509oid::kOrgUnit,     x509oid::kTitle,            x509oid::kDescription,      x509oid::kBusinessCategory,
    x509oid::kPostalCode,  x509oid::kPostOfficeBox,    x509oid::kDeliveryOffice,   x509oid::kTelephone,
    x509oid::kName,        x509oid::kGivenName,        x509oid::kInitials,         x509oid::kGenerationQualifier,
    x509oid::kDnQualifier, x509oid::kPseudonym,        x509oid::kOrganizationId,   x509oid::kEmail,
    x509oid::kUserId,      x509oid::kDomainComponent,
};

// Deviations the Name reader lets through because certificates in use carry them.
[[maybe_unused]] constexpr const char *kAcceptedInvalid[] = {
    // Wildcard names and e-mail addresses issued as PrintableString.
    "a PrintableString holding '*', '@', '&' or '_'",
    // T61 has no one character map; its 8-bit bytes are read as Latin-1.
    "a T61String with bytes above 0x7F",
    // X.520 wants PrintableString for these and DirectoryString for the others; issuers mix them.
    "any string type under a string attribute (an IA5String CN, a UTF8String country)",
};

enum : uint32_t { kMaxCodePoint = 0x10FFFF, kSurrogateFirst = 0xD800, kSurrogateLast = 0xDFFF, kHighSurrogateLast = 0xDBFF };

bool isStringType(uint8_t id)
{
    switch (id) {
    case kDerUtf8String:
    case kDerNumericString:
    case kDerPrintableString:
    case kDerT61String:
    case kDerIa5String:
    case kDerVisibleString:
    case kDerUniversalString:
    case kDerBmpString: return true;
    default: return false;
    }
}

bool printableChar(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view(" '()+,-./:=?*@&_").find(static_cast<char>(c)) != std::string_view::npos;
}

bool bmpWellFormed(std::span<const unsigned char> b)
{
    if (b.size() % 2)
        return false;
    for (size_t i = 0; i < b.size(); i += 2) {
        const uint32_t u = static_cast<uint32_t>(b[i] << 8 | b[i + 1]);
        if (u < kSurrogateFirst || u > kSurrogateLast)
            continue;
        if (u > kHighSurrogateLast || i + 3 >= b.size())
            return false;
        const uint32_t low = static_cast<uint32_t>(b[i + 2] << 8 | b[i + 3]);
        if (low <= kHighSurrogateLast || low > kSurrogateLast)
            return false;
        i += 2;
    }
    return true;
}

bool universalWellFormed(std::span<const unsigned char> b)
{
    if (b.size() % 4)
        return false;
    for (size_t i = 0; i < b.size(); i += 4) {
        const uint32_t cp = static_cast<uint32_t>(b[i]) << 24 | b[i + 1] << 16 | b[i + 2] << 8 | b[i + 3];
        if (cp > kMaxCodePoint || (cp >= kSurrogateFirst && cp <= kSurrogateLast))
            return false;
    }
    return true;
}

DnStatus checkStringContent(uint8_t id, std::span<const unsigned char> c)
{
    auto all = [&](auto ok) {
        for (unsigned char b : c)
            if (!ok(b))
                return DnStatus::BadCharacters;
        return DnStatus::Ok;
    };
    switch (id) {
    case kDerUtf8String: return isStrictUtf8(c.data(), c.size()) ? DnStatus::Ok : DnStatus::BadUtf8;
    case kDerBmpString: return bmpWellFormed(c) ? DnStatus::Ok : DnStatus::BadBmp;
    case kDerUniversalString: return universalWellFormed(c) ? DnStatus::Ok : DnStatus::BadUniversal;
    case kDerPrintableString: return all(printableChar);
    case kDerIa5String: return all([](unsigned char b) { return b < 0x80; });
    case kDerNumericString: return all([](unsigned char b) { return b == ' ' || (b >= '0' && b <= '9'); });
    case kDerVisibleString: return all([](unsigned char b) { return b >= 0x20 && b < 0x7F; });
    default: return DnStatus::Ok;
    }
}

DnStatus checkAttribute(const DerElement &atv)
{
    ByteCursor fields = atv.contents();
    DerElement oid, value;
    if (!atv.is(kDerSequence) || !fields.derExpect(kDerOid, oid) || !fields.derRead(value) || !fields.empty())
        return DnStatus::NotDer;
    if (checkOidContent(oid.content.data(), oid.content.size()) != OidContentStatus::Ok)
        return DnStatus::BadOid;
    const bool stringAttr = std::any_of(std::begin(kStringAttributes), std::end(kStringAttributes),
                                        [&](std::string_view a) { return x509oid::equals(oid.content, a); });
    if (x509oid::equals(oid.content, x509oid::kUniqueIdentifier)) {
        const bool bitsOk = value.is(kDerBitString) && derBitStringForm(value.content) == DerBitStringForm::Der;
        return bitsOk ? DnStatus::Ok : DnStatus::ValueType;
    }
    if (value.tagClass == 0 && !value.constructed && isStringType(value.identifier))
        return checkStringContent(value.identifier, value.content);
    return stringAttr ? DnStatus::ValueType : DnStatus::Ok;
}

// X.690 11.6: the encodings of a SET OF in ascending order as octet strings, the shorter padded
// with zero octets at its end.
bool derSetOrdered(DerBytes a, DerBytes b)
{
    const size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x < y;
    }
    return true;
}

}  // namespace

DnStatus checkNameDer(std::span<const unsigned char> nameDer)
{
    ByteCursor top(nameDer);
    ByteCursor rdns;
    if (!top.derExpect(kDerSequence, rdns) || !top.empty())
        return DnStatus::NotDer;
    while (!rdns.empty()) {
        ByteCursor set;
        if (!rdns.derExpect(kDerSet, set) || set.empty())
            return DnStatus::NotDer;
        DerBytes previous;
        while (!set.empty()) {
            DerElement atv;
            if (!set.derRead(atv))
                return DnStatus::NotDer;
            const DnStatus s = checkAttribute(atv);
            if (s != DnStatus::Ok)
                return s;
            if (!previous.empty() && !derSetOrdered(previous, atv.encoding))
                return DnStatus::SetOrder;
            previous = atv.encoding;
        }
    }
    return DnStatus::Ok;
}

const char *dnStatusText(DnStatus s)
{
    switch (s) {
    case DnStatus::Ok: return "The name is well formed.";
    case DnStatus::NotDer: return "The name is not a DER sequence of RDNs.";
    case DnStatus::BadOid: return "A name attribute type is not a valid OID.";
    case DnStatus::ValueType: return "A name attribute value has a type its attribute does not allow.";
    case DnStatus::BadUtf8: return "A UTF8String in the name is not valid UTF-8.";
    case DnStatus::BadBmp: return "A BMPString in the name is not valid UTF-16.";
    case DnStatus::BadUniversal: return "A UniversalString in the name is not valid UTF-32.";
    case DnStatus::BadCharacters: return "A string in the name holds characters its type does not allow.";
    case DnStatus::SetOrder: return "A multi-valued RDN is not in DER set order.";
    }
    return "Invalid name.";
}

void appendDnValueText(const DerElement &value, orvane::StringBuffer &out) { appendValueText(value, false, out); }

DnTextOptions DnTextOptions::fromLog(const LogBase &log)
{
    DnTextOptions o;
    o.lowercase = log.m_options.containsSubstringNoCase("DN_Lowercase");
    o.noSpaceAfterComma = log.m_options.containsSubstringNoCase("DN_NoSpaceAfterComma");
    o.orgIdHex = log.m_options.containsSubstringNoCase("OrgID_OID_Hex");
    return o;
}

bool appendRdnText(const DerElement &rdn, bool withNames, const DnTextOptions &options, orvane::StringBuffer &out,
                   LogBase &log)
{
    if (!rdn.is(kDerSet)) {
        log.logError("DistinguishedName: Expected set.");
        return false;
    }
    ByteCursor set = rdn.contents();
    DerElement atv;
    if (set.empty() || !set.derRead(atv)) {
        log.logError("DistinguishedName is empty.");
        return false;
    }
    if (!atv.is(kDerSequence)) {
        log.logError("DistinguishedName: Expected sequence.");
        return false;
    }
    ByteCursor fields = atv.contents();
    DerElement oid;
    if (!fields.derExpect(kDerOid, oid)) {
        log.logError("DistinguishedName: Expected oid.");
        return false;
    }
    DerElement value;
    if (!fields.derRead(value))
        return true;  // an attribute without a value adds nothing

    const AttrName *known = findAttrName(oid.content);
    const bool hexForm = options.orgIdHex && x509oid::equals(oid.content, x509oid::kOrganizationId);
    if (out.length() != 0)
        out.append(options.noSpaceAfterComma ? "," : ", ");
    if (withNames) {
        if (hexForm) {
            x509oid::toText(oid.content, out);
        } else if (known) {
            out.append(options.lowercase ? known->lower : known->name);
        } else {
            out.append("OID.");
            x509oid::toText(oid.content, out);
        }
        out.appendChar('=');
    }
    orvane::StringBuffer text;
    appendValueText(value, hexForm, text);
    if (text.containsChar(',')) {
        out.appendChar('"');
        out.appendSb(text);
        out.appendChar('"');
    } else {
        out.appendSb(text);
    }
    return true;
}

bool renderDnText(std::span<const unsigned char> nameDer, bool withNames, orvane::StringBuffer &out, LogBase &log,
                  int maxRdns)
{
    out.clear();
    ByteCursor top(nameDer);
    ByteCursor rdns;
    if (!top.derExpect(kDerSequence, rdns) || !top.empty())
        return false;
    const DnTextOptions options = DnTextOptions::fromLog(log);
    DerElement rdn;
    for (int i = 0; i < maxRdns && rdns.derRead(rdn); ++i)
        appendRdnText(rdn, withNames, options, out, log);
    return true;
}

bool DistinguishedName::loadDnDer(const unsigned char *der, uint32_t n, LogBase &log)
{
    m_der.clear();
    ByteCursor c(der, n);
    DerElement name;
    if (!c.derExpect(kDerSequence, name) || !c.empty()) {
        log.logError("Invalid DistinguishedName DER");
        return false;
    }
    return m_der.append(der, n);
}

void DistinguishedName::toDnString(XString &out, LogBase &log)
{
    LogContextExitor ctx(log, "toDnString");
    if (m_der.getSize() == 0) {
        log.logError("Nothing in DistinguishedName");
        return;
    }
    orvane::StringBuffer text;
    renderDnText({m_der.getData(), m_der.getSize()}, true, text, log, kMaxRenderedRdns);
    out.appendSbUtf8(text);
}

bool dnStringToDer(const char *text, DataBuffer &out, LogBase &log)
{
    out.clear();
    if (!text)
        return false;
    ByteBuilder b(out);
    const auto name = b.derOpen(kDerSequence);
    if (*text) {
        for (const std::string &part : splitDnText(text)) {
            const size_t eq = part.find('=');
            const std::string attr = trimmed(part.substr(0, eq));
            std::string value;
            if (eq != std::string::npos) {
                size_t start = eq + 1;
                while (start < part.size() && (part[start] == ' ' || part[start] == '\t'))
                    ++start;
                value = part.substr(start);
                if (!value.empty() && value.front() == '"')
                    value.erase(0, 1);
                value = trimmed(value);
                if (!value.empty() && value.back() == '"')
                    value.pop_back();
            }
            const InputName *known = nullptr;
            for (const InputName &in : kInputNames) {
                if (attr == in.name)
                    known = &in;
            }
            if (!known) {
                log.logError("Unrecognized distinguished name attribute.");
                log.logData("dnAttr", attr.c_str());
                log.logData("dnValue", value.c_str());
                continue;
            }
            uint8_t type = kDerUtf8String;
            if (isAscii(value)) {
                if (known->oid == x509oid::kDomainComponent || value.find('@') != std::string::npos ||
                    value.find('&') != std::string::npos)
                    type = kDerIa5String;
                else if (known->oid == x509oid::kCountry)
                    type = kDerPrintableString;
            }
            const auto set = b.derOpen(kDerSet);
            const auto atv = b.derOpen(kDerSequence);
            b.der(kDerOid, x509oid::bytes(known->oid));
            b.der(type, value.data(), value.size());
            b.derClose(atv);
            b.derClose(set);
        }
    }
    return b.derClose(name) && b.ok();
}

Asn1 *dnStringToAsn(const char *text, LogBase &log)
{
    DataBuffer der;
    if (!dnStringToDer(text, der, log))
        return nullptr;
    return Asn1::decodeFirst(der.getData(), der.getSize(), log);
}

bool convertDnSlashForm(XString &dn)
{
    static const char *const kSteps[][2] = {
        {", CN=", "/CN="}, {", SN=", "/SN="}, {", SERIALNUMBER=", "/SERIALNUMBER="}, {", C=", "/C="},
        {", L=", "/L="},   {", ST=", "/ST="}, {", S=", "/S="},   {", STREET=", "/STREET="},
        {", O=", "/O="},   {", OU=", "/OU="}, {", T=", "/T="},   {", G=", "/G="},
        {", E=", "/E="},   {", UID=", "/UID="}, {", DC=", "/DC="},
    };
    bool last = false;
    for (const auto &step : kSteps)
        last = dn.replaceFirstUtf8(step[0], step[1], false);
    return last;
}
