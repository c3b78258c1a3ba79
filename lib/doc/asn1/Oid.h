// The OBJECT IDENTIFIER value as up to ten integer arcs, and the dotted OID text of the
// digest algorithms by hash algorithm id.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class DataBuffer;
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

// ---- OBJECT IDENTIFIER content (X.690 8.19) ----
// Subidentifiers are unsigned numbers of any size, 7 bits a byte, high groups first. The first
// subidentifier of an OID holds two arcs: 0 or 1 and a second arc below 40, or 2 and any second
// arc (value - 80). A RELATIVE-OID takes every subidentifier as one arc.

// Why content is no OID: empty, ending inside a subidentifier, a subidentifier with a leading 0x80
// byte (not minimal), or one longer than kOidMaxSubidBytes.
enum class OidContentStatus { Ok, Empty, Unterminated, NotMinimal, TooLong };
// Bound on one subidentifier (1,792 bits): the text conversions cost the square of its length.
constexpr size_t kOidMaxSubidBytes = 256;

// Largest content Asn1::setOid makes from text; longer OIDs travel as content only.
constexpr uint32_t kMaxOidTextContent = 511;

OidContentStatus checkOidContent(const unsigned char *p, size_t n);
// Appends the dotted decimal text of valid content; false (out unchanged) for invalid content.
bool oidContentToText(const unsigned char *p, size_t n, bool relative, orvane::StringBuffer &out);
// The arcs when every arc fits in 32 bits; false (arcs cleared) otherwise or for invalid content.
bool oidContentToArcs(const unsigned char *p, size_t n, bool relative, std::vector<uint32_t> &arcs);
// Appends the content of dotted text: decimal arcs of any size joined by "."; spaces and TABs may
// stand before the first arc, before each later ".", and at the end. False for text that is no OID: fewer than two arcs (one for a
// relative OID), a first arc above 2, a second arc above 39 under a first arc of 0 or 1, an empty
// arc, or a subidentifier longer than kOidMaxSubidBytes. Out may hold a partial result then.
bool oidTextToContent(const char *text, bool relative, DataBuffer &out);
