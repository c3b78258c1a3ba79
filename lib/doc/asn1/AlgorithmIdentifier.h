// AlgorithmIdentifier: an algorithm's OID text and its SEQUENCE form; and the display names
// the ASN.1 debug lines give to well-known OIDs.
#pragma once
#include <span>

#include "crypto/hash/HashRegistry.h"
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

// ---- RSASSA-PSS-params (RFC 4055) ----
// SEQUENCE { [0] hashAlgorithm, [1] maskGenAlgorithm SEQUENCE { OID, hash AlgorithmIdentifier },
// [2] saltLength INTEGER, [3] trailerField INTEGER (1) }, each field optional and in order.
enum class PssParamsStatus {
    Ok,
    NotDer,  // not one SEQUENCE of the optional fields in order, or bytes after them
    BadHash,  // hashAlgorithm is not SEQUENCE { OID, NULL or nothing }
    BadMaskGen,  // maskGenAlgorithm is not SEQUENCE { OID, hash AlgorithmIdentifier }
    BadSaltLength,  // saltLength is not a non-negative DER INTEGER
    BadTrailer,  // trailerField is not the INTEGER 1
    // Well formed, but not usable (only readPssParamsDer asks):
    UnsupportedHash,  // a hash the library does not have
    UnsupportedMaskGen,  // a mask generation function other than MGF1
    UnsupportedMgfHash,  // MGF1 over a hash the library does not have
    UnsupportedSaltLength,  // three bytes or more
};

// The parameters for use; the defaults of RFC 4055 stand for absent fields.
struct PssParams {
    int hashId = kHashSha1;  // hash registry ids
    int mgfHashId = kHashSha1;
    int saltLen = 20;
};

// params: the parameters element whole (tag, length, content); empty when absent (the defaults).
// The structure only: which hashes a verifier supports is its own question.
PssParamsStatus checkPssParamsDer(std::span<const unsigned char> params);
// The structure and the algorithms, which must be ones the library has.
PssParamsStatus readPssParamsDer(std::span<const unsigned char> params, PssParams &out);
// True for the statuses of well-formed parameters that name something the library lacks.
bool pssParamsUnsupported(PssParamsStatus s);
const char *pssParamsStatusText(PssParamsStatus s);
