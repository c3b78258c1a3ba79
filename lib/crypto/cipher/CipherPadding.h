// The constant-time PKCS#7 check of block-cipher decryption.
#pragma once
#include <cstdint>

// The pad length d (1..block) when the last d of the n bytes all hold d; 0 when the pad is
// not valid. The time taken depends only on n and block, never on the bytes.
uint32_t pkcs7PadLength(const unsigned char *p, uint32_t n, uint32_t block);
// The pad length d of the random-with-count scheme: the last byte, valid when 1 <= d <= block
// and d <= n; 0 otherwise. Decided by masks, as above.
uint32_t countPadLength(const unsigned char *p, uint32_t n, uint32_t block);
