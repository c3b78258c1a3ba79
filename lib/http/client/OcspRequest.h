// The OCSP request (RFC 6960 OCSPRequest, unsigned) built from its JSON description:
// "extensions.ocspNonce" (base64, optional) and "request[i].cert" with "hashAlg" (default
// "sha1"), "issuerNameHash", "issuerKeyHash" (base64) and "serialNumber" (hex).
#pragma once

class ClsJsonObject;
class DataBuffer;
class LogBase;
class OrvaneX509;
namespace orvane {
class StringBuffer;
}

// The description of one SHA-1 CertID for the certificate and its issuer, with the nonce when
// it is not empty, as JSON text into out (cleared first). The failing step is logged.
bool ocspDescription(const OrvaneX509 &cert, const OrvaneX509 &issuer, const DataBuffer &nonce,
                     orvane::StringBuffer &out, LogBase &log);

// The DER of the request into out (cleared first); false with the reason logged.
bool createOcspRequest(ClsJsonObject &json, DataBuffer &out, LogBase &log);
