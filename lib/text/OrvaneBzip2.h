// bzip2 decompression for the library's headed table blocks (tag E1 A7 94 B3, 32-bit
// little-endian plain size, one bzip2 stream) and a one-shot buffer-to-buffer decoder.
#pragma once
#include <cstdint>
#include <memory>

class DataBuffer;
class LogBase;
struct OrvaneBzip2Stream;

class OrvaneBzip2 {
public:
    static constexpr uint32_t kHeadedBlockTag = 0xB394A7E1u;

    OrvaneBzip2();
    virtual ~OrvaneBzip2();
    OrvaneBzip2(const OrvaneBzip2 &) = delete;
    OrvaneBzip2 &operator=(const OrvaneBzip2 &) = delete;

    // Unpacks a headed block into out (whose content is unspecified after a failure). With a
    // log, a failure writes one line naming the cause.
    bool unpackHeadedBlock(DataBuffer &in, DataBuffer &out, LogBase *log = nullptr);

private:
    [[maybe_unused]] uint32_t m_word = 0;  // kept for the layout; no operation reads it
    int m_mode = 0;  // 0 none, 1 decompressing, 2 compressing
    // State of an open stream in that mode, and two work buffers. No operation of this
    // system opens a stream; they are only released.
    std::unique_ptr<OrvaneBzip2Stream> m_stream;
    std::unique_ptr<unsigned char[]> m_work1;
    std::unique_ptr<unsigned char[]> m_work2;
};

// One-shot decoder: *destLen is the room on entry and the bytes produced on return. Succeeds
// only when the end-of-stream marker was reached with every CRC matching; a source length
// of 0 produces nothing and succeeds. With a log, a failure writes one line naming the cause.
bool bzipDecompressBuffer(unsigned char *dest, uint32_t *destLen, const unsigned char *src, uint32_t srcLen,
                          LogBase *log = nullptr);
