// The fixed Diffie-Hellman groups: RFC 2409 group 2 and RFC 3526 groups 14, 16 and 18, all with
// generator 2; primes as big-endian bytes.
#pragma once

enum DhGroupNumber : int {
    kDhGroup2 = 2,
    kDhGroup14 = 14,
    kDhGroup16 = 16,
    kDhGroup18 = 18,
};

extern const unsigned char kDhGroup2Prime[128];
extern const unsigned char kDhGroup14Prime[256];
extern const unsigned char kDhGroup16Prime[512];
extern const unsigned char kDhGroup18Prime[1024];
