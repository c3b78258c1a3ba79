// Deflate compression (RFC 1951) with hash chains and lazy matching, resumable over an input
// and an output window set by the caller, with an optional running Adler-32 for zlib streams.
// The stream writes no zlib header itself: its drivers (ZlibCodec, deflateFromSource) do.
#pragma once
#include <cstdint>

class LogBase;
class ZeeDeflateState;

// Status values of a stream.
enum class ZeeStatus : int {
    Busy = 113,  // compressing
    Finished = 666,  // the final block has been written
};

class ZeeStream {
public:
    ZeeStream();
    virtual ~ZeeStream();
    ZeeStream(const ZeeStream &) = delete;
    ZeeStream &operator=(const ZeeStream &) = delete;

    // Creates the state for a level 0..9 (any other value means 6); false when memory runs out.
    bool init(int level, bool zlib);

    // Compresses from the input window into the output window. Without finish it returns once
    // the input is used up or the output is full; with finish it also writes the final block
    // and sets `finished` when everything is out. False on a misuse (see the source).
    bool deflate(bool finish, bool &finished);

    // Compresses all available input and ends it with a full flush (an empty stored block, hash
    // chains cleared), so a receiver can decode everything sent so far. Stored blocks for
    // storedOnly or under 64 input bytes, otherwise the fast method. When the output window
    // fills first, call again with the rest of the input (possibly none) to go on.
    bool deflateFullFlush(bool storedOnly, LogBase &log);

    // Whether compressed bytes are still waiting for output room.
    bool hasPendingOutput() const;

    int m_status;
    ZeeDeflateState *m_state;
    bool m_zlib;
    uint32_t m_adler;
    const unsigned char *m_nextIn;
    uint32_t m_availIn;
    uint32_t m_totalIn;
    unsigned char *m_nextOut;
    uint32_t m_availOut;
    uint32_t m_totalOut;

private:
    bool m_finishAsked;  // a finish was asked for by this or an earlier call
};
