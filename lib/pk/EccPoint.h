// _ovEccPoint and the mp_int point arithmetic of the prime curves: Jacobian coordinates in
// Montgomery form, the Montgomery ladder, the two-scalar sum of signature checks and the
// X9.63 point codec. The fixed-limb arithmetic (EcFast.h) serves the same results faster and
// in constant time; this form stays as the portable reference both are tested against.
#pragma once
#include <cstdint>

#include "pk/mp_int.h"

class DataBuffer;
class LogBase;

// X9.63 form bytes.
enum EccPointForm : uint32_t {
    kEccPointCompressedEven = 2,
    kEccPointCompressedOdd = 3,
    kEccPointUncompressed = 4,
    kEccPointHybridEven = 6,
    kEccPointHybridOdd = 7,
};
// Coordinates wider than this are refused by the writer.
constexpr uint32_t kEccMaxCoordinateBytes = 256;
constexpr uint32_t kEccMaxScalarBytes = 256;

class _ovEccPoint {
public:
    _ovEccPoint() = default;
    virtual ~_ovEccPoint() = default;

    void clear();
    void copyFrom(const _ovEccPoint &other);
    // Uncompressed or hybrid form, optionally after one 0x00 pad byte (a BIT STRING's
    // unused-bits byte). The point is not checked against any curve here.
    bool loadEccPoint(const unsigned char *bytes, uint32_t n, LogBase &log);
    bool loadEccPoint(const DataBuffer &bytes, LogBase &log);
    // Appends 04 || X || Y with each coordinate left-padded to size bytes.
    bool exportEccPoint(uint32_t size, DataBuffer &out, LogBase &log) const;

    uint32_t pointFormat = kEccPointUncompressed;
    mp_int x;
    mp_int y;
    mp_int z;
};

// a == null means a = -3. A point with z = 0 is the point at infinity.
bool jacobianDouble(const _ovEccPoint &P, _ovEccPoint &R, const mp_int *a, const mp_int &p, uint32_t rho);
bool jacobianAdd(const _ovEccPoint &P, const _ovEccPoint &Q, _ovEccPoint &R, const mp_int *a, const mp_int &p,
                 uint32_t rho);
// False for the point at infinity.
bool jacobianToAffine(_ovEccPoint &P, const mp_int &p, uint32_t rho);
// R = k·G. With the group order given, k is walked over a fixed bit count (k + n or k + 2n,
// whichever has one bit more than n), so the ladder's length does not depend on k.
bool pointMultiply(const mp_int &k, const _ovEccPoint &G, _ovEccPoint &R, const mp_int *a, const mp_int &p,
                   bool map, LogBase &log, const mp_int *order = nullptr);
// R = kA·A + kB·B, affine; A and B affine. False when the sum is infinity.
bool mulAddTwoPoints(const _ovEccPoint &A, const mp_int &kA, const _ovEccPoint &B, const mp_int &kB, _ovEccPoint &R,
                     const mp_int *a, const mp_int &p);
