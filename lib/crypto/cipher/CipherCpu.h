// Run-time choice between the portable cipher cores and the AES-NI / carry-less multiply
// ones. The choice is read when a key schedule or a GCM set-up is made, so a test flips the
// switch before keying and every later call of that object follows it.
#pragma once

// When set, AES and GHASH use their portable code even where the CPU has the instructions.
void cipherForcePortable(bool on);
bool cipherPortableForced();

// CPU features probed once; false on hosts without them.
bool cpuHasAesNi();  // AES-NI with SSE4.1
bool cpuHasClmul();  // PCLMULQDQ with SSE4.1

// Test hook: with false, GCM runs its AES-NI counter blocks and its carry-less GHASH as two
// passes instead of the interleaved loop. On by default.
void cipherAllowStitchedGcm(bool on);
bool cipherStitchedGcmAllowed();

inline bool aesNiSelected() { return cpuHasAesNi() && !cipherPortableForced(); }
inline bool clmulSelected() { return cpuHasClmul() && !cipherPortableForced(); }
