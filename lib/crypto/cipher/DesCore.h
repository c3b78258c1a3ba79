// DES (FIPS 46-3) key schedule and block function, and triple DES in the
// encrypt-decrypt-encrypt form between one initial and one final permutation.
#pragma once
#include <cstdint>

struct DesSchedule {
    uint32_t k[16][2];  // per round: the 48-bit subkey as eight 6-bit groups, four per word

    void set(const unsigned char key[8]);
    // The same rounds in reverse order (decryption with the key of `enc`).
    void setReversed(const DesSchedule &enc);
};

// One DES block (big-endian halves in the 8 bytes); in and out may be the same memory.
void desCryptBlock(const DesSchedule &ks, const unsigned char in[8], unsigned char out[8]);
// Three schedules in a row: E(K1) D(K2) E(K3) when given (enc1, dec2, enc3).
void des3CryptBlock(const DesSchedule &a, const DesSchedule &b, const DesSchedule &c, const unsigned char in[8],
                    unsigned char out[8]);
