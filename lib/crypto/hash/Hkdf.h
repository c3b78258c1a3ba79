// HKDF (RFC 5869) over HmacContext: extract a pseudorandom key from input keying material,
// expand it to any length up to 255 digest lengths.
#pragma once
#include <cstddef>

// prk = HMAC(salt, ikm), the digest length of id. A null or empty salt stands for a string
// of digest-length zeros. False for an id without HMAC.
bool hkdfExtract(int id, const void *salt, size_t saltLen, const void *ikm, size_t ikmLen, unsigned char *prk);
// out = the first n bytes of T(1) T(2) ..., T(i) = HMAC(prk, T(i-1) info i). False (out
// untouched) for an id without HMAC, a null out, n = 0 or n above 255 digest lengths.
bool hkdfExpand(int id, const void *prk, size_t prkLen, const void *info, size_t infoLen, unsigned char *out,
                size_t n);
