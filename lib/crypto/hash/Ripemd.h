// RIPEMD-128, -160, -256 and -320 digests: one class each, differing only in the compression
// function, the number of chaining words and the digest length.
#pragma once
#include <cstddef>
#include <cstdint>

class DataBuffer;
class LogBase;
class ProgressMonitor;
class _ovDataSource;

#define OV_RIPEMD_CLASS(Name, Words)                                                                                   \
    class Name {                                                                                                       \
    public:                                                                                                            \
        static constexpr size_t kDigestLength = (Words)*4;                                                             \
        Name();                                                                                                        \
        virtual ~Name();                                                                                               \
        /* Initial values, update, final: the one-call form. */                                                        \
        void digestBytes(const unsigned char *data, size_t n, unsigned char *out);                                     \
        void initialize();                                                                                             \
        void update(const unsigned char *data, size_t n);                                                              \
        void final(unsigned char *out);                                                                                \
        /* The digest of the source read to its end (of what was read, on failure). */                                 \
        bool digestDataSource(_ovDataSource &source, ProgressMonitor *pm, LogBase &log, unsigned char *out,            \
                              DataBuffer *copyTo);                                                                     \
                                                                                                                       \
    private:                                                                                                           \
        uint64_t m_messageBits;                                                                                        \
        unsigned char m_block[64];                                                                                     \
        uint32_t m_waiting;                                                                                            \
        uint32_t m_h[Words];                                                                                           \
    };

OV_RIPEMD_CLASS(Ripemd128, 4)
OV_RIPEMD_CLASS(Ripemd160, 5)
OV_RIPEMD_CLASS(Ripemd256, 8)
OV_RIPEMD_CLASS(Ripemd320, 10)

#undef OV_RIPEMD_CLASS
