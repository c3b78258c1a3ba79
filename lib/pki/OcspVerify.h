// Whether an OCSP response (RFC 6960) may be believed about one certificate: it must be a
// successful basic response signed by the certificate's issuer or by a responder the issuer
// authorised for OCSP signing, carry a SingleResponse whose CertID names the certificate, echo
// the nonce that was sent (when it carries one), and be current by thisUpdate and nextUpdate.
#pragma once
#include <cstdint>
#include <span>

class DataBuffer;
class ExtPtrArrayRc;
class LogBase;
class OrvaneX509;

enum class OcspVerdict {
    Ok,
    Unreadable,  // not an OCSPResponse, or a malformed basic response
    NotSuccessful,  // responseStatus other than successful, or no basic response
    NoMatchingCert,  // no SingleResponse names the certificate
    BadSignature,  // the signature does not verify with the signer's key
    UnauthorizedResponder,  // the signer is neither the issuer nor authorised by it
    NonceMismatch,
    NotYetValid,  // thisUpdate lies in the future
    Stale,  // nextUpdate has passed
};

// How far thisUpdate and nextUpdate may be off the local clock.
constexpr int64_t kOcspClockSkewSeconds = 300;

// The message a verdict logs.
const char *ocspVerdictText(OcspVerdict v);

// certStatus receives the matching SingleResponse's status (0 good, 1 revoked, 2 unknown) when
// the verdict is Ok. nonce: the nonce bytes the request carried (empty: none was sent). now:
// seconds since 1970 (tests pass their own clock).
[[nodiscard]] OcspVerdict verifyOcspResponse(std::span<const unsigned char> reply, const OrvaneX509 &cert,
                                             const OrvaneX509 &issuer, std::span<const unsigned char> nonce,
                                             int64_t now, int &certStatus, LogBase &log);

// The certificates an OCSP reply carries, from the DER that parseOcspReply hands out, appended
// to certs as certificate objects; one that cannot be loaded ends the list there.
void loadOcspReplyCertificates(const DataBuffer &certsDer, ExtPtrArrayRc &certs, LogBase &log);
