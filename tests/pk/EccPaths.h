// The EC arithmetic paths this CPU offers: its extensions (P-256's field on MULX and ADX, the
// table reads on AVX2; the other curves take the portable fixed limbs there too), the portable
// fixed-limb code, and the forced mp_int reference.
#pragma once
#include <string>
#include <vector>

#include "crypto/hash/DigestCommon.h"
#include "pk/EcFast.h"

struct EcPath {
    const char *name;
    bool portable, cpu;
};

inline bool ecCpuHasExtensions() { return cpuHasBmi2Adx() || cpuHasAvx2Bmi2(); }

// Curves whose arithmetic differs between the CPU-extension and the portable fixed-limb paths.
inline bool ecCurveHasCpuPath(const std::string &curve) { return curve == "secp256r1" || curve == "secp521r1"; }

inline std::vector<EcPath> ecPaths()
{
    std::vector<EcPath> out;
    if (ecCpuHasExtensions())
        out.push_back({"CPU extensions", false, true});
    out.push_back({"fixed limbs", false, false});
    out.push_back({"mp_int", true, false});
    return out;
}

struct EcPathGuard {
    explicit EcPathGuard(const EcPath &p)
    {
        ecForcePortable(p.portable);
        ecAllowCpuExtensions(p.cpu);
    }
    ~EcPathGuard()
    {
        ecForcePortable(false);
        ecAllowCpuExtensions(true);
    }
    EcPathGuard(const EcPathGuard &) = delete;
    EcPathGuard &operator=(const EcPathGuard &) = delete;
};
