// extendedKeyUsage reading through the DER cursor.
#include "pki/ExtKeyUsage.h"

#include "foundation/ByteCursor.h"
#include "pki/OrvaneX509.h"
#include "pki/X509Oids.h"

ExtKeyUsageStatus readExtKeyUsage(const OrvaneX509 &cert, std::vector<std::span<const unsigned char>> &purposes)
{
    purposes.clear();
    const X509Extension *x = cert.findExtension(x509oid::bytes(x509oid::kExtKeyUsage));
    if (!x)
        return ExtKeyUsageStatus::Absent;
    ByteCursor c(x->value);
    ByteCursor list;
    if (!c.derExpect(kDerSequence, list) || !c.empty() || list.empty())
        return ExtKeyUsageStatus::Malformed;
    while (!list.empty()) {
        DerElement oid;
        if (!list.derExpect(kDerOid, oid) || oid.content.empty()) {
            purposes.clear();
            return ExtKeyUsageStatus::Malformed;
        }
        purposes.push_back(oid.content);
    }
    return ExtKeyUsageStatus::Present;
}

bool extKeyUsageNames(const std::vector<std::span<const unsigned char>> &purposes, std::string_view purpose,
                      bool anyAllows)
{
    for (const auto &p : purposes) {
        if (x509oid::equals(p, purpose) || (anyAllows && x509oid::equals(p, x509oid::kAnyExtendedKeyUsage)))
            return true;
    }
    return false;
}
