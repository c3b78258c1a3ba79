// AlgorithmIdentifier: an algorithm's OID text and its SEQUENCE form; and the display names
// the ASN.1 debug lines give to well-known OIDs.
#pragma once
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
