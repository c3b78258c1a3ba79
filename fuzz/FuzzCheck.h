// Shared by the fuzz targets: a broken property is reported with its reason, then the run stops
// the way libFuzzer recognises (abort), keeping the input.
#pragma once
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void fuzzFail(const char *why)
{
    std::fprintf(stderr, "fuzz property broken: %s\n", why);
    std::abort();
}
