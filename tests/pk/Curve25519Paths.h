// Runs a block of test code on every curve25519 path this CPU offers: the 64-bit MULX/ADX
// X25519 ladder, the 51-bit field and the forced 8-bit reference.
#pragma once
#include <gtest/gtest.h>

#include "crypto/hash/DigestCommon.h"
#include "pk/X25519.h"

template <class Fn>
void onEveryCurve25519Path(Fn fn)
{
    const struct {
        const char *name;
        bool portable, mulx;
    } paths[] = {{"64-bit MULX/ADX path", false, true}, {"51-bit path", false, false}, {"8-bit reference path", true, false}};
    for (const auto &p : paths) {
        if (p.mulx && !cpuHasBmi2Adx())
            continue;
        SCOPED_TRACE(p.name);
        curve25519ForcePortable(p.portable);
        x25519AllowMulx(p.mulx);
        fn();
    }
    curve25519ForcePortable(false);
    x25519AllowMulx(true);
}
