// Reading of OCSP replies: the response status and, per certificate, what the responder says,
// written into a JSON object. The responder's signature is not checked here.
#pragma once

class ClsJsonObject;
class ClsXml;
class DataBuffer;
class LogBase;

enum class OcspCertStatus : int { Good = 0, Revoked = 1, Unknown = 2 };

// The OCSPResponseStatus (0 successful ... 6 unauthorized), or -1 when the reply cannot be read.
// certsDer (may be null) receives the DER of the certificates the response carries, one element
// after another (loadOcspReplyCertificates makes them certificate objects); signature (may be
// null) receives the BasicOCSPResponse's signature bytes.
int parseOcspReply(const DataBuffer &reply, ClsJsonObject &json, DataBuffer *certsDer, LogBase &log,
                   DataBuffer *signature);
// Fills "response" of the JSON from the XML form of a BasicOCSPResponse.
void parseOcspSingleResponses(ClsXml &basic, ClsJsonObject &json, LogBase &log);
