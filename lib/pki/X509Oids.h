// OBJECT IDENTIFIERs of the certificate code as their DER content octets. Certificates are
// matched against these by byte comparison; dotted text is made only for logs and callers
// that pass or ask for text.
#pragma once
#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>

class DataBuffer;
namespace orvane {
class StringBuffer;
}

namespace x509oid {

using namespace std::string_view_literals;

// Name attributes.
inline constexpr std::string_view kCommonName = "\x55\x04\x03"sv;  // 2.5.4.3
inline constexpr std::string_view kSurname = "\x55\x04\x04"sv;  // 2.5.4.4
inline constexpr std::string_view kSerialNumber = "\x55\x04\x05"sv;  // 2.5.4.5
inline constexpr std::string_view kCountry = "\x55\x04\x06"sv;  // 2.5.4.6
inline constexpr std::string_view kLocality = "\x55\x04\x07"sv;  // 2.5.4.7
inline constexpr std::string_view kState = "\x55\x04\x08"sv;  // 2.5.4.8
inline constexpr std::string_view kStreet = "\x55\x04\x09"sv;  // 2.5.4.9
inline constexpr std::string_view kOrganization = "\x55\x04\x0A"sv;  // 2.5.4.10
inline constexpr std::string_view kOrgUnit = "\x55\x04\x0B"sv;  // 2.5.4.11
inline constexpr std::string_view kTitle = "\x55\x04\x0C"sv;  // 2.5.4.12
inline constexpr std::string_view kDescription = "\x55\x04\x0D"sv;  // 2.5.4.13
inline constexpr std::string_view kSearchGuide = "\x55\x04\x0E"sv;  // 2.5.4.14
inline constexpr std::string_view kBusinessCategory = "\x55\x04\x0F"sv;  // 2.5.4.15
inline constexpr std::string_view kPostalAddress = "\x55\x04\x10"sv;  // 2.5.4.16
inline constexpr std::string_view kPostalCode = "\x55\x04\x11"sv;  // 2.5.4.17
inline constexpr std::string_view kPostOfficeBox = "\x55\x04\x12"sv;  // 2.5.4.18
inline constexpr std::string_view kDeliveryOffice = "\x55\x04\x13"sv;  // 2.5.4.19
inline constexpr std::string_view kTelephone = "\x55\x04\x14"sv;  // 2.5.4.20
inline constexpr std::string_view kFax = "\x55\x04\x17"sv;  // 2.5.4.23
inline constexpr std::string_view kName = "\x55\x04\x29"sv;  // 2.5.4.41
inline constexpr std::string_view kGivenName = "\x55\x04\x2A"sv;  // 2.5.4.42
inline constexpr std::string_view kInitials = "\x55\x04\x2B"sv;  // 2.5.4.43
inline constexpr std::string_view kGenerationQualifier = "\x55\x04\x2C"sv;  // 2.5.4.44
inline constexpr std::string_view kUniqueIdentifier = "\x55\x04\x2D"sv;  // 2.5.4.45
inline constexpr std::string_view kDnQualifier = "\x55\x04\x2E"sv;  // 2.5.4.46
inline constexpr std::string_view kPseudonym = "\x55\x04\x41"sv;  // 2.5.4.65
inline constexpr std::string_view kOrganizationId = "\x55\x04\x61"sv;  // 2.5.4.97
inline constexpr std::string_view kEmail = "\x2A\x86\x48\x86\xF7\x0D\x01\x09\x01"sv;  // 1.2.840.113549.1.9.1
inline constexpr std::string_view kUserId = "\x09\x92\x26\x89\x93\xF2\x2C\x64\x01\x01"sv;  // 0.9.2342.19200300.100.1.1
inline constexpr std::string_view kDomainComponent = "\x09\x92\x26\x89\x93\xF2\x2C\x64\x01\x19"sv;  // 0.9.2342.19200300.100.1.25

// Extensions.
inline constexpr std::string_view kSubjectKeyId = "\x55\x1D\x0E"sv;  // 2.5.29.14
inline constexpr std::string_view kKeyUsage = "\x55\x1D\x0F"sv;  // 2.5.29.15
inline constexpr std::string_view kSubjectAltName = "\x55\x1D\x11"sv;  // 2.5.29.17
inline constexpr std::string_view kBasicConstraints = "\x55\x1D\x13"sv;  // 2.5.29.19
inline constexpr std::string_view kAuthorityKeyId = "\x55\x1D\x23"sv;  // 2.5.29.35
inline constexpr std::string_view kAuthorityInfoAccess = "\x2B\x06\x01\x05\x05\x07\x01\x01"sv;  // 1.3.6.1.5.5.7.1.1
inline constexpr std::string_view kAccessOcsp = "\x2B\x06\x01\x05\x05\x07\x30\x01"sv;  // 1.3.6.1.5.5.7.48.1
inline constexpr std::string_view kExtKeyUsage = "\x55\x1D\x25"sv;  // 2.5.29.37
inline constexpr std::string_view kKpOcspSigning = "\x2B\x06\x01\x05\x05\x07\x03\x09"sv;  // 1.3.6.1.5.5.7.3.9
inline constexpr std::string_view kIssuerAltName = "\x55\x1D\x12"sv;  // 2.5.29.18
inline constexpr std::string_view kNameConstraints = "\x55\x1D\x1E"sv;  // 2.5.29.30
inline constexpr std::string_view kCertificatePolicies = "\x55\x1D\x20"sv;  // 2.5.29.32
inline constexpr std::string_view kAnyExtendedKeyUsage = "\x55\x1D\x25\x00"sv;  // 2.5.29.37.0
inline constexpr std::string_view kKpServerAuth = "\x2B\x06\x01\x05\x05\x07\x03\x01"sv;  // 1.3.6.1.5.5.7.3.1
inline constexpr std::string_view kKpClientAuth = "\x2B\x06\x01\x05\x05\x07\x03\x02"sv;  // 1.3.6.1.5.5.7.3.2

// OCSP.
inline constexpr std::string_view kOcspBasic = "\x2B\x06\x01\x05\x05\x07\x30\x01\x01"sv;  // 1.3.6.1.5.5.7.48.1.1
inline constexpr std::string_view kOcspNonce = "\x2B\x06\x01\x05\x05\x07\x30\x01\x02"sv;  // 1.3.6.1.5.5.7.48.1.2

// Public-key algorithms.
inline constexpr std::string_view kRsaEncryption = "\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01"sv;  // 1.2.840.113549.1.1.1
inline constexpr std::string_view kRsaPss = "\x2A\x86\x48\x86\xF7\x0D\x01\x01\x0A"sv;  // 1.2.840.113549.1.1.10
inline constexpr std::string_view kSha256WithRsa = "\x2A\x86\x48\x86\xF7\x0D\x01\x01\x0B"sv;  // 1.2.840.113549.1.1.11
inline constexpr std::string_view kDsa = "\x2A\x86\x48\xCE\x38\x04\x01"sv;  // 1.2.840.10040.4.1
inline constexpr std::string_view kEcPublicKey = "\x2A\x86\x48\xCE\x3D\x02\x01"sv;  // 1.2.840.10045.2.1
inline constexpr std::string_view kX25519 = "\x2B\x65\x6E"sv;  // 1.3.101.110
inline constexpr std::string_view kEd25519 = "\x2B\x65\x70"sv;  // 1.3.101.112
inline constexpr std::string_view kGost34310 = "\x2A\x86\x24\x02\x01\x01\x01\x01\x03\x01\x01"sv;  // 1.2.804.2.1.1.1.1.3.1.1

// PKCS#7.
inline constexpr std::string_view kPkcs7SignedData = "\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02"sv;  // 1.2.840.113549.1.7.2

inline bool equals(std::span<const unsigned char> content, std::string_view oid)
{
    return content.size() == oid.size() &&
           std::equal(content.begin(), content.end(), reinterpret_cast<const unsigned char *>(oid.data()));
}

// Appends the dotted text of OID content; false (out unchanged) for content that is no OID.
bool toText(std::span<const unsigned char> content, orvane::StringBuffer &out);
// Appends the content octets of dotted text; false for text that is no OID.
bool fromText(const char *dotted, DataBuffer &out);

inline std::span<const unsigned char> bytes(std::string_view oid)
{
    return {reinterpret_cast<const unsigned char *>(oid.data()), oid.size()};
}

}  // namespace x509oid
