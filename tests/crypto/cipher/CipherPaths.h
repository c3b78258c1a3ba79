// Runs a test body once per code path the machine offers (portable, AVX2, AVX-512 with and
// without the IFMA Poly1305 lanes), so every vector goes through every path.
#pragma once
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "crypto/cipher/ChaChaCore.h"
#include "crypto/cipher/Poly1305.h"
#include "crypto/hash/DigestCommon.h"

inline void forEachCipherPath(const std::function<void()> &body)
{
    struct Path {
        const char *name;
        bool portable;
        bool avx512;
        bool ifma;
        bool available;
    };
    const Path paths[] = {
        {"portable", true, false, false, true},
        {"avx2", false, false, false, cpuHasAvx2Bmi2()},
        {"avx512", false, true, false, cpuHasAvx2Bmi2() && cpuHasAvx512Vl()},
        {"avx512 with ifma", false, true, true, cpuHasAvx2Bmi2() && cpuHasAvx512Vl() && cpuHasAvx512Ifma()},
    };
    for (const Path &p : paths) {
        if (!p.available)
            continue;
        SCOPED_TRACE(std::string("path ") + p.name);
        chachaForcePortable(p.portable);
        digestAllowAvx512(p.avx512);
        poly1305AllowIfma(p.ifma);
        body();
    }
    chachaForcePortable(false);
    digestAllowAvx512(true);
    poly1305AllowIfma(true);
}
