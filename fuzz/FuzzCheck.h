// Shared by the fuzz targets: a broken property is reported with its reason, then the run stops
// the way libFuzzer recognises (abort), keeping the input; and a reader of fixed-size fields.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

[[noreturn]] inline void fuzzFail(const char *why)
{
    std::fprintf(stderr, "fuzz property broken: %s\n", why);
    std::abort();
}

// Reads fields from the front of the input; past the end it yields zeros.
struct FuzzReader {
    const uint8_t *p;
    size_t n;
    uint8_t byte()
    {
        if (!n)
            return 0;
        n--;
        return *p++;
    }
    std::vector<unsigned char> take(size_t k)
    {
        std::vector<unsigned char> v(k, 0);
        for (auto &b : v)
            b = byte();
        return v;
    }
};
