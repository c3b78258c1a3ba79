// The checks of a certification path (RFC 5280 6.1) that come on top of signatures, validity
// periods and the CA constraints: no certificate below the trust anchor may carry a critical
// extension the library does not process or a malformed extension it reads; every certificate
// below a CA must keep to that CA's name constraints; the end entity's key purposes and key
// usage must allow the purpose, and no issuer's key purposes may exclude it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class OrvaneX509;

enum class CertPurpose : uint8_t {
    ServerAuth,  // a TLS server's certificate, checked by the client
    ClientAuth,  // a TLS client's certificate, checked by the server
};

enum class CertPathStatus : uint8_t {
    Ok = 0,
    UnprocessedCriticalExtension,
    MalformedExtension,
    NameNotPermitted,
    NameExcluded,
    NameUncheckable,
    MalformedName,
    PurposeNotAllowed,
    IssuerPurposeNotAllowed,
    KeyUsageNotAllowed,
};

// The log text of a status.
const char *certPathStatusText(CertPathStatus s);

struct CertPathFault {
    CertPathStatus status = CertPathStatus::Ok;
    size_t index = 0;  // the certificate of the path at fault
    std::span<const unsigned char> oid;  // the extension concerned, when one is (content octets)
};

// path: the end entity first, each certificate followed by its issuer, the trust anchor (a
// self-issued root) last. The anchor's own extensions are not checked, but its name constraints
// bind the certificates below it; a path of one certificate is the anchor alone.
CertPathFault checkCertPath(const std::vector<const OrvaneX509 *> &path, CertPurpose purpose);
