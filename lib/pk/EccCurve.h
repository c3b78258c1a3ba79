// The thirteen named prime curves every elliptic-curve operation runs on: a curve is chosen by
// name or OID and copied into an _ovEccCurve record as hexadecimal texts, which the arithmetic
// decodes. Also the SSH curve identifiers.
#pragma once
#include <cstdint>

#include "foundation/StringBuffer.h"

class LogBase;

// Row numbers of the curve table; the order is the order names are tested in.
enum class EccCurveId : int {
    None = -1,
    Secp256r1 = 0,
    Secp384r1,
    Secp521r1,
    Secp256k1,
    Secp192r1,
    Secp224r1,
    BrainpoolP256r1,
    BrainpoolP160r1,
    BrainpoolP192r1,
    BrainpoolP224r1,
    BrainpoolP320r1,
    BrainpoolP384r1,
    BrainpoolP512r1,
};
constexpr int kEccCurveCount = 13;

class _ovEccCurve {
public:
    _ovEccCurve() = default;
    virtual ~_ovEccCurve() = default;

    // byteSize 0 and the texts empty; aHex and explicitA stay (every load sets both).
    void clear();
    void copyFrom(const _ovEccCurve &other);
    // The table row of the loaded curve (None when nothing is loaded).
    EccCurveId id() const;

    uint32_t byteSize = 0;
    orvane::StringBuffer curveName;
    orvane::StringBuffer curveOid;
    orvane::StringBuffer primeHex;
    orvane::StringBuffer aHex;
    unsigned char explicitA = 0;
    orvane::StringBuffer bHex;
    orvane::StringBuffer orderHex;
    orvane::StringBuffer gxHex;
    orvane::StringBuffer gyHex;
};

bool loadCurveByName(_ovEccCurve &curve, const char *name, LogBase &log);
bool loadCurveByOid(_ovEccCurve &curve, const char *oid, LogBase &log);
// The SSH curve identifier, or null for a curve that has none of its own (secp192r1 and the
// brainpool curves): those keys have no SSH form.
const char *sshCurveName(const _ovEccCurve &curve);

// Read-only view of one table row, for the fixed-size arithmetic.
struct EccCurveParams {
    const char *name;
    const char *oid;
    uint32_t byteSize;
    bool explicitA;
    const char *primeHex;
    const char *aHex;  // empty for a = -3 (NIST) and a = 0 (secp256k1)
    const char *bHex;
    const char *orderHex;
    const char *gxHex;
    const char *gyHex;
};
const EccCurveParams &eccCurveParams(EccCurveId id);
