// GeneralName (RFC 5280 4.2.1.6) as the subject alternative names and the name-constraint
// subtrees carry it: each CHOICE arm is checked for its tag and its construction, and an
// iPAddress for its length, so that a name the path checks cannot read is refused at load
// instead of being passed over. Also the RDNs of a DER Name, which the directoryName checks
// compare.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

class ByteCursor;

// The CHOICE arms; each value is the arm's context tag number.
enum class GeneralNameForm : uint8_t {
    OtherName = 0,
    Rfc822 = 1,
    Dns = 2,
    X400Address = 3,
    Directory = 4,
    EdiParty = 5,
    Uri = 6,
    IpAddress = 7,
    RegisteredId = 8,
};

// Lengths of an iPAddress: an address, or an address followed by its mask inside a subtree.
enum GeneralNameIpLength : uint32_t {
    kIpv4Length = 4,
    kIpv6Length = 16,
    kIpv4WithMaskLength = 8,
    kIpv6WithMaskLength = 32,
};

struct GeneralName {
    GeneralNameForm form = GeneralNameForm::OtherName;
    // rfc822Name, dNSName, URI: the IA5String's bytes; iPAddress: the address (and mask);
    // registeredID: the OID content; directoryName: the whole DER of the Name; the other
    // constructed forms: their content.
    std::span<const unsigned char> value;
};

enum class GeneralNameStatus : uint8_t {
    Ok = 0,
    Malformed,  // not one DER element, or a GeneralNames list that is empty or does not parse
    UnknownForm,  // not a context-specific tag 0 to 8
    WrongConstruction,  // primitive where the arm is constructed, or the other way round
    BadOtherName,  // otherName is not an OID followed by an explicit [0] value
    BadDirectoryName,  // directoryName does not hold exactly one well-formed Name
    BadRegisteredId,  // registeredID with no content
    BadIpAddressLength,  // not 4 or 16 bytes (8 or 32 inside a subtree)
};

// Short English text for a status, for the caller's log.
const char *generalNameStatusText(GeneralNameStatus s);
// Whether the status is a fault of one name's form (tag, construction, content, address length),
// which the certificate loader refuses, rather than DER that does not decode, which the
// extension's readers report.
bool generalNameFormFault(GeneralNameStatus s);

// One GeneralName from the cursor. inSubtree: an iPAddress is an address and its mask.
GeneralNameStatus readGeneralName(ByteCursor &c, bool inSubtree, GeneralName &out);

// GeneralNames ::= SEQUENCE SIZE (1..MAX) OF GeneralName, as the whole DER of an extension value
// (subjectAltName, issuerAltName). out holds views into der.
GeneralNameStatus readGeneralNames(std::span<const unsigned char> der, std::vector<GeneralName> &out);

// The whole encoding of each RDN SET of a Name in order; false when the Name is not one the
// certificate loader accepts (checkNameDer).
bool nameRdns(std::span<const unsigned char> nameDer, std::vector<std::span<const unsigned char>> &rdns);
