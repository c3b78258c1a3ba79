// SafeBagAttributes: the PKCS#12 bag attributes of one key or certificate (friendly name,
// local key id, CSP name and any other attribute by OID) and their text form, the "Bag
// Attributes" block that PKCS#12-to-PEM tools write above a PEM block.
#pragma once
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"

class LogBase;

class SafeBagAttributes : public OrvaneObject {
public:
    SafeBagAttributes() = default;
    ~SafeBagAttributes() override = default;
    SafeBagAttributes(const SafeBagAttributes &) = delete;
    SafeBagAttributes &operator=(const SafeBagAttributes &) = delete;

    bool copyFrom(const SafeBagAttributes &other);
    bool hasAny() const;
    void clear();

    // Attributes other than the three named ones, as ASN.1 XML snippets: a SEQUENCE of the OID
    // and a SET of one OCTET STRING (the hex value's bytes), or an empty SET for an empty value
    // or "<No Values>".
    bool addAttributeSnippet(const char *oid, const char *value, LogBase &log);

    const orvane::StringBuffer &friendlyName() const { return m_friendlyName; }
    const DataBuffer &localKeyId() const { return m_localKeyId; }
    const orvane::StringBuffer &cspName() const { return m_cspName; }
    const std::vector<std::string> &otherAttributes() const { return m_otherAttributes; }
    void setFriendlyName(const char *name) { m_friendlyName.setString(name); }
    void setCspName(const char *name) { m_cspName.setString(name); }
    void setLocalKeyId(const unsigned char *bytes, uint32_t n)
    {
        m_localKeyId.clear();
        m_localKeyId.append(bytes, n);
    }

private:
    friend bool setBagAttributes(SafeBagAttributes &attrs, const char *text, LogBase &log);

    orvane::StringBuffer m_friendlyName;
    DataBuffer m_localKeyId;
    orvane::StringBuffer m_cspName;
    std::vector<std::string> m_otherAttributes;
};

// Reads a "Bag Attributes" block; the text starts at the block and may run on into the PEM block
// below it. A null text succeeds without change; a first line other than the heading, or no
// "---" after the block, fails.
bool setBagAttributes(SafeBagAttributes &attrs, const char *text, LogBase &log);
// Appends the block (nothing unless the local key id, friendly name or another attribute is
// set; the CSP name is never written). False only for a snippet that is not XML at all.
bool exportPemBagAttributes(const SafeBagAttributes &attrs, orvane::StringBuffer &out, LogBase &log);
