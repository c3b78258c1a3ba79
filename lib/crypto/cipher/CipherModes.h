// The block cipher modes over any _ovCrypt: CBC, ECB, CFB (whole-block feedback), OFB and
// CTR, plus GCM and XTS. Each appends to out, grows it once per call and keeps its chaining
// state in the context, so a stream can be processed in chunks. Nothing is appended and the
// context is unchanged on failure.
#pragma once
#include <cstdint>

class _ovCrypt;
class _ovCryptContext;
class _ovSymSettings;
class DataBuffer;
class LogBase;

bool decryptCbc(_ovCrypt &c, _ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log);
bool encryptCfb(_ovCrypt &c, _ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log);
bool decryptCfb(_ovCrypt &c, _ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log);
bool encryptOfb(_ovCrypt &c, _ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log);
bool decryptOfb(_ovCrypt &c, _ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log);
bool encryptEcb(_ovCrypt &c, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log);
bool decryptEcb(_ovCrypt &c, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log);
// Both directions; any length, continuing mid-block where the previous call stopped.
bool cryptCtr(_ovCrypt &c, _ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log);

// The generic CBC encryptor (the base of _ovCrypt::encryptCbc); messageNotMultiple names
// the length error, which AES words differently.
bool encryptCbcGeneric(_ovCrypt &c, _ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out,
                       LogBase &log, const char *messageNotMultiple);

// The text of one GCM segment (after gcm_*_setup).
bool gcm_process(_ovCrypt &c, bool encrypt, _ovCryptContext *ctx, _ovSymSettings &settings, const unsigned char *in,
                 uint32_t n, DataBuffer &out, LogBase &log);

// XTS over the context's running tweak; a partial last block uses ciphertext stealing.
bool encryptXts(_ovCrypt &c, _ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log);
bool decryptXts(_ovCrypt &c, _ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log);
// tweak = tweak * alpha in GF(2^128), little-endian.
void xtsDoubleTweak(unsigned char tweak[16]);

// Grows out for n more bytes plus slack; the write position is out's current end.
unsigned char *modeOutputSpace(DataBuffer &out, uint32_t n);
