// OID arcs and the hash-algorithm OID texts.
#include "doc/asn1/Oid.h"

#include <cstdio>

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

bool hashAlgToOid(int hashAlg, orvane::StringBuffer &out)
{
    out.clear();
    const char *text = nullptr;
    switch (hashAlg) {
    case 1: text = "1.3.14.3.2.26"; break;
    case 2: text = "2.16.840.1.101.3.4.2.2"; break;
    case 3: text = "2.16.840.1.101.3.4.2.3"; break;
    case 4: text = "1.2.840.113549.2.2"; break;
    case 5: text = "1.2.840.113549.2.5"; break;
    case 7: text = "2.16.840.1.101.3.4.2.1"; break;
    case 13: text = "1.2.643.2.2.9"; break;
    case 19: text = "2.16.840.1.101.3.4.2.7"; break;
    case 20: text = "2.16.840.1.101.3.4.2.8"; break;
    case 21: text = "2.16.840.1.101.3.4.2.9"; break;
    case 22: text = "2.16.840.1.101.3.4.2.10"; break;
    default: return false;
    }
    return out.append(text);
}
