// The AES-NI core: rk is the byte form of a key schedule (rounds + 1 round keys of 16
// bytes); decryption takes the equivalent-inverse schedule. Call only when aesNiSelected().
#pragma once
#include <cstddef>
#include <cstdint>

// Expands a 128-, 192- or 256-bit key (keyBits exactly one of those; key holds keyBits / 8
// bytes) into the encryption schedule ek and the equivalent-inverse schedule dk, each
// (rounds + 1) * 16 bytes in standard round-key byte order; returns the number of rounds.
int aesNiExpandKey(const unsigned char *key, int keyBits, unsigned char *ek, unsigned char *dk);

void aesNiEncryptBlocks(const unsigned char *rk, int rounds, const unsigned char *in, unsigned char *out,
                        size_t nblocks);
void aesNiDecryptBlocks(const unsigned char *rk, int rounds, const unsigned char *in, unsigned char *out,
                        size_t nblocks);
void aesNiCbcEncrypt(const unsigned char *rk, int rounds, unsigned char *chain, const unsigned char *in,
                     unsigned char *out, size_t nblocks);
void aesNiCbcDecrypt(const unsigned char *rk, int rounds, unsigned char *chain, const unsigned char *in,
                     unsigned char *out, size_t nblocks);
// inc32: GCM's counter in the last 4 bytes; else the whole block as a big-endian integer.
void aesNiCtr(const unsigned char *rk, int rounds, unsigned char *counter, const unsigned char *in, unsigned char *out,
              size_t nblocks, bool inc32);
// GCM text of whole blocks: counter blocks from counter (32-bit increment, left at the next
// value), x the running GHASH value over the ciphertext, hPow H^1..H^8 in the byte-reversed
// form of the carry-less multiply path. Needs the carry-less multiply instruction too.
void aesNiGcmBlocks(const unsigned char *rk, int rounds, unsigned char counter[16], unsigned char x[16],
                    const unsigned char hPow[8][16], const unsigned char *in, unsigned char *out, size_t nblocks,
                    bool encrypt);
