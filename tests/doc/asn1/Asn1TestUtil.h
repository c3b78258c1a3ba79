// Helpers of the ASN.1 tests: hex in and out, the system certificates as DER, and the element
// outline that the openssl asn1parse peer prints, for comparing structures with it.
#pragma once
#include <string>
#include <vector>

#include "SystemCertificates.h"
#include "doc/asn1/Asn1.h"

namespace asn1test {

using Bytes = std::vector<unsigned char>;

// Owns one reference for the length of a test.
struct Ref {
    Asn1 *p;
    explicit Ref(Asn1 *a) : p(a) {}
    ~Ref()
    {
        if (p)
            p->decRefCount();
    }
    Asn1 *operator->() const { return p; }
    Asn1 &operator*() const { return *p; }
};

Bytes fromHex(const std::string &hex);  // spaces ignored
std::string hex(const unsigned char *p, size_t n);
inline std::string hex(const Bytes &b) { return hex(b.data(), b.size()); }
std::string hex(const DataBuffer &db);

// One line per element: "depth length cons|prim type[:value]", in the order of the encoding.
// End-of-contents octets are left out; indefinite lengths show as "inf".
std::vector<std::string> outlineOf(Asn1 &node, int depth = 0);
// The same outline from `openssl asn1parse -inform DER`; empty when the peer refused the input.
std::vector<std::string> peerOutline(const Bytes &der);

}  // namespace asn1test
