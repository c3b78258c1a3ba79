// Distinguished names: the one DN text form of the library rendered from a DER Name, the
// reverse conversion from that text to a DER Name, the DistinguishedName holder and the slash
// form of the PEM writer. Names are compared by their DER bytes; the text is for people, logs
// and text arguments.
#pragma once
#include <climits>
#include <cstdint>
#include <span>

#include "foundation/DataBuffer.h"

class Asn1;
class LogBase;
class XString;
struct DerElement;
namespace orvane {
class StringBuffer;
}

// The option words of the DN text, read from the option text of the call's log.
struct DnTextOptions {
    bool lowercase = false;  // "DN_Lowercase": cn, o, ... in place of CN, O, ...
    bool noSpaceAfterComma = false;  // "DN_NoSpaceAfterComma"
    bool orgIdHex = false;  // "OrgID_OID_Hex": 2.5.4.97 as its OID and the value's DER in hex
    static DnTextOptions fromLog(const LogBase &log);
};

// Appends the text of one attribute value by its ASN.1 type: the string types as UTF-8 (T61 as
// Latin-1, BMPString and UniversalString from UTF-16 and UTF-32), an INTEGER as hex, an OCTET
// STRING as base64, anything else as "#" and the lower-case hex of its DER. No quoting.
void appendDnValueText(const DerElement &value, orvane::StringBuffer &out);

// Appends the text of one RDN (a SET element) to out: its first attribute only, after ", "
// when out is not empty. False, with the reason logged and nothing added, for an RDN that is
// not a non-empty SET whose first element is a SEQUENCE starting with an OID.
bool appendRdnText(const DerElement &rdn, bool withNames, const DnTextOptions &options, orvane::StringBuffer &out,
                   LogBase &log);
// Clears out and renders a Name (its whole DER encoding) RDN by RDN in encoded order; at most
// maxRdns RDNs. Malformed RDNs are logged and left out. False when the bytes are not one
// SEQUENCE.
bool renderDnText(std::span<const unsigned char> nameDer, bool withNames, orvane::StringBuffer &out, LogBase &log,
                  int maxRdns = INT_MAX);

// Why a Name's DER is not one that RFC 5280 and DER allow.
enum class DnStatus {
    Ok,
    NotDer,  // not a SEQUENCE OF non-empty SET OF SEQUENCE { OID, value }, or bytes after it
    BadOid,  // an attribute type that is no valid OBJECT IDENTIFIER
    ValueType,  // a value of a type its attribute does not allow (a CN as INTEGER, NULL, SEQUENCE...)
    BadUtf8,  // a UTF8String that is not RFC 3629 UTF-8
    BadBmp,  // a BMPString of odd length or with an unpaired surrogate
    BadUniversal,  // a UniversalString not of whole 4-byte units, or with a unit that is no character
    BadCharacters,  // a PrintableString, IA5String, NumericString or VisibleString with a byte its type lacks
    SetOrder,  // a multi-valued RDN whose SET OF is not in DER order
};
// Checks a Name (its whole DER encoding), every RDN and attribute value.
DnStatus checkNameDer(std::span<const unsigned char> nameDer);
const char *dnStatusText(DnStatus s);

// One DN held as the DER of its Name.
class DistinguishedName {
public:
    // Most RDNs toDnString renders.
    static constexpr int kMaxRenderedRdns = 101;

    DistinguishedName() = default;
    virtual ~DistinguishedName() = default;
    DistinguishedName(const DistinguishedName &) = delete;
    DistinguishedName &operator=(const DistinguishedName &) = delete;

    // Keeps the bytes when they are one DER SEQUENCE and nothing after it; otherwise the holder
    // is emptied and false returned.
    bool loadDnDer(const unsigned char *der, uint32_t n, LogBase &log);
    // Appends the DN text (with names); an empty holder logs "Nothing in DistinguishedName".
    void toDnString(XString &out, LogBase &log);
    const DataBuffer &der() const { return m_der; }

private:
    DataBuffer m_der;
};

// A Name from DN text: RDNs in the text's order, one attribute each. Unrecognized attribute
// names are logged and skipped. dnStringToDer clears out first; false only when no Name could
// be made.
bool dnStringToDer(const char *text, DataBuffer &out, LogBase &log);
// The same Name as an ASN.1 tree holding one reference for the caller; null on failure.
Asn1 *dnStringToAsn(const char *text, LogBase &log);

// Rewrites a rendered DN into the slash form of the PEM writer: the first ", CN=", ", SN=" ...
// each become "/CN=", "/SN=" ...; the result of the last replacement step.
bool convertDnSlashForm(XString &dn);
