// AlgorithmIdentifier: an algorithm's OID text and its SEQUENCE form; and the display names
// the ASN.1 debug lines give to well-known OIDs.
#pragma once
#include <span>

#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"

class Asn1;
class LogBase;

class AlgorithmIdentifier : public OrvaneObject {
public:
    AlgorithmIdentifier() = default;
    ~AlgorithmIdentifier() override = default;

    // Sets the OID text from a hash algorithm id (empty for an id without an OID).
    void setHashOid(int hashAlg);
    // A new SEQUENCE { OID [, NULL] } holding one reference; an empty OID becomes SHA-1's
    // first, and stays so.
    Asn1 *toAsn(LogBase &log, bool withNull);

    orvane::StringBuffer m_oid;
};

// Appends the display name of a well-known OID; nothing for others.
void oidDisplayName(const char *dotted, orvane::StringBuffer &out);

// ---- RSASSA-PSS-params (RFC 4055), read as structure only ----
// SEQUENCE { [0] hashAlgorithm, [1] maskGenAlgorithm SEQUENCE { OID, hash AlgorithmIdentifier },
// [2] saltLength INTEGER, [3] trailerField INTEGER (1) }, each field optional and in order. Which
// hashes a verifier supports is its own question; this only says whether the bytes are the type.
enum class PssParamsStatus {
    Ok,
    NotDer,  // not one SEQUENCE of the optional fields in order, or bytes after them
    BadHash,  // hashAlgorithm is not SEQUENCE { OID, NULL or nothing }
    BadMaskGen,  // maskGenAlgorithm is not SEQUENCE { OID, hash AlgorithmIdentifier }
    BadSaltLength,  // saltLength is not a non-negative DER INTEGER
    BadTrailer,  // trailerField is not the INTEGER 1
};
// params: the parameters element whole (tag, length, content); empty when absent (the defaults).
PssParamsStatus checkPssParamsDer(std::span<const unsigned char> params);
const char *pssParamsStatusText(PssParamsStatus s);

// The same parameters read for use: the hash and the MGF1 hash as hash registry ids and the
// salt length; absent fields take the defaults of RFC 4055 (SHA-1, MGF1 with SHA-1, 20). False,
// logged, for bad DER, a hash or mask generation function the library does not have, or a
// trailer field other than 1.
bool parsePssParams(std::span<const unsigned char> params, int &hashId, int &mgfHashId, int &saltLen, LogBase &log);
