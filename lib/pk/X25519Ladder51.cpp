// The X25519 ladder on the 51-bit field (Fe51.h): sums and differences uncarried, as they all
// feed products.
#include "pk/Fe51.h"
#include "pk/X25519.h"
#include "pk/X25519LadderBody.h"

namespace {

struct Field51 {
    using Fe = c25519::Fe51;
    static void fromBytes(Fe &h, const unsigned char s[32]) { c25519::feFromBytes(h, s); }
    static void toBytes(unsigned char s[32], const Fe &f) { c25519::feToBytes(s, f); }
    static void one(Fe &h) { c25519::feOne(h); }
    static void zero(Fe &h) { c25519::feZero(h); }
    static void add(Fe &h, const Fe &f, const Fe &g) { c25519::feAddLazy(h, f, g); }
    static void sub(Fe &h, const Fe &f, const Fe &g) { c25519::feSubLazy(h, f, g); }
    static void mul(Fe &h, const Fe &f, const Fe &g) { c25519::feMul(h, f, g); }
    static void sq(Fe &h, const Fe &f) { c25519::feSq(h, f); }
    static void mul121665(Fe &h, const Fe &f) { c25519::feMulSmall(h, f, 121665); }
    static void cswap(Fe &f, Fe &g, uint64_t b) { c25519::feCswap(f, g, b); }
    static void invert(Fe &h, const Fe &z) { c25519::feInvert(h, z); }
};

}  // namespace

void x25519Ladder51(unsigned char out[32], const unsigned char e[32], const unsigned char u[32])
{
    x25519LadderOn<Field51>(out, e, u);
}
