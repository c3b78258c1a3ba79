// OID arcs and the hash-algorithm OID texts.
#include "doc/asn1/Oid.h"

#include <cstdio>

#include "crypto/hash/HashRegistry.h"
#include "foundation/StringBuffer.h"

void Oid::setFromArray(const uint32_t *arcs, int n)
{
    if (!arcs || n < 1 || n > kMaxArcs)
        return;
    for (int i = 0; i < n; i++)
        m_arcs[i] = arcs[i];
    m_numArcs = n;
}

void Oid::toDottedString(orvane::StringBuffer &out) const
{
    for (int i = 0; i < m_numArcs; i++) {
        char num[16];
        std::snprintf(num, sizeof num, i ? ".%u" : "%u", (unsigned)m_arcs[i]);
        out.append(num);
    }
}

bool hashAlgToOid(int hashAlg, orvane::StringBuffer &out) { return hashAlgorithmOidText(hashAlg, out); }
