// The EC arithmetic paths this CPU offers: P-256's MULX/ADX field (the other curves take the
// fixed limbs there too), the portable fixed-limb fields, and the forced mp_int reference.
#pragma once
#include <vector>

#include "crypto/hash/DigestCommon.h"
#include "pk/EcFast.h"

struct EcPath {
    const char *name;
    bool portable, mulx;
};

inline std::vector<EcPath> ecPaths()
{
    std::vector<EcPath> out;
    if (cpuHasBmi2Adx())
        out.push_back({"MULX/ADX", false, true});
    out.push_back({"fixed limbs", false, false});
    out.push_back({"mp_int", true, false});
    return out;
}

struct EcPathGuard {
    explicit EcPathGuard(const EcPath &p)
    {
        ecForcePortable(p.portable);
        ecAllowMulx(p.mulx);
    }
    ~EcPathGuard()
    {
        ecForcePortable(false);
        ecAllowMulx(true);
    }
    EcPathGuard(const EcPathGuard &) = delete;
    EcPathGuard &operator=(const EcPathGuard &) = delete;
};
