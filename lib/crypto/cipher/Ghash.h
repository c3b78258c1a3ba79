// GHASH multiplication for GCM: the portable 16-table method and the carry-less multiply
// path, which folds eight blocks per reduction with the powers H^1..H^8.
#pragma once
#include <cstddef>

struct _ovGcmContext;

// X = X * H.
void gcmMultiplyH(_ovGcmContext &g);
// For each 16-byte block: X = (X ^ block) * H.
void gcmHashBlocks(_ovGcmContext &g, const unsigned char *blocks, size_t nblocks);
// Prepares the chosen path for H (tables, or the powers of H); false without tables.
bool gcmPrepareH(_ovGcmContext &g);

// The carry-less multiply path (GhashClmul.cpp); only when clmulSelected().
void ghashClmulPowers(const unsigned char h[16], unsigned char powers[8][16]);
void ghashClmulMultiplyH(unsigned char x[16], const unsigned char powers[8][16]);
void ghashClmulBlocks(unsigned char x[16], const unsigned char powers[8][16], const unsigned char *blocks,
                      size_t nblocks);
