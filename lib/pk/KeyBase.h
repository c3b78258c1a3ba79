// _ovKeyBase: the base of every key class. It carries the PKCS#8 / PKCS#12 key attributes
// in the XML form of DER (one contextSpecific [0] element holding one sequence per attribute).
#pragma once
#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"

class Asn1;
class LogBase;

class _ovKeyBase : public NonRefCountedObj {
public:
    _ovKeyBase() = default;
    ~_ovKeyBase() override;

    void clearKeyAttributes();
    void copyKeyAttributes(const _ovKeyBase &other);
    // Appends the "Key Attributes" listing; false only when the stored XML cannot be read.
    bool logKeyAttributes(orvane::StringBuffer &out, LogBase &log);
    // Reads a PEM "Key Attributes" block (null text: nothing to do).
    bool setKeyAttributes(const char *text, LogBase &log);
    // Appends the attributes as an ASN.1 element; true when there are none.
    bool appendKeyAttributesAsn(Asn1 &parent, LogBase &log);

    const orvane::StringBuffer &keyAttributesXml() const { return keyAttributes; }

protected:
    orvane::StringBuffer keyAttributes;
};
