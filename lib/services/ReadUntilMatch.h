// Sources that can receive until a marker is seen (HTTP header blocks and the like): the
// interface a connection implements, and the read-until-match loop built on it. Bytes received
// past the marker stay in the source's read-ahead buffer for the next reader.
#pragma once
#include <cstdint>

class DataBuffer;
class DataBufferView;
class LogBase;
class SocketParams;

class ReadUntilMatchSrc {
public:
    // Mode that turns an end of stream before the marker into a failure.
    static constexpr int kModeEndOfStreamFails = 2;
    // Spilled pieces start once the gathered bytes pass this size.
    static constexpr uint32_t kSpillThreshold = 1048600;

    virtual ~ReadUntilMatchSrc() = default;
    // Bytes received but not yet consumed; null when the source keeps none.
    virtual DataBufferView *getReadAheadBuffer() { return nullptr; }
    // Appends at most maxBytes to out, waiting up to timeoutMs (0: the source's own choice).
    virtual bool receiveMore(DataBuffer &out, uint32_t maxBytes, uint32_t timeoutMs, bool &endOfStream,
                             SocketParams &params, LogBase &log);
    virtual bool isConnected(LogBase &log);

    // Receives into out (emptied first) until it ends with marker1, or with marker2 when
    // marker1 is not found (marker2 may be null). True with out ending exactly at the marker;
    // at an end of stream before the marker, true with what arrived unless mode is
    // kModeEndOfStreamFails. On failure the gathered bytes go back to the read-ahead buffer.
    bool rumReceiveUntilMatchDb(const unsigned char *marker1, uint32_t len1, const unsigned char *marker2,
                                uint32_t len2, DataBuffer &out, uint32_t firstReceiveSize, uint32_t timeoutMs, int mode,
                                bool &endOfStream, SocketParams &params, LogBase &log);
};
