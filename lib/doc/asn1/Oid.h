// The OBJECT IDENTIFIER value as up to ten integer arcs, and the dotted OID text of the
// digest algorithms by hash algorithm id.
#pragma once
#include <cstdint>

namespace orvane {
class StringBuffer;
}

class Oid {
public:
    static constexpr int kMaxArcs = 10;

    Oid() : m_arcs{}, m_numArcs(0) {}
    virtual ~Oid() {}

    // Copies n arcs when n is 1 to 10; any other n leaves the value unchanged.
    void setFromArray(const uint32_t *arcs, int n);
    // Appends the arcs in use as decimal numbers joined by ".".
    void toDottedString(orvane::StringBuffer &out) const;

    const uint32_t *arcs() const { return m_arcs; }
    int numArcs() const { return m_numArcs; }

private:
    uint32_t m_arcs[kMaxArcs];
    int32_t m_numArcs;
};

// Clears out and writes the OID text of a hash algorithm id; false (out left empty) for an
// id that has none.
bool hashAlgToOid(int hashAlg, orvane::StringBuffer &out);
