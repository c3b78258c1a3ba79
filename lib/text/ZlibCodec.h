// Drivers over the deflate stream and the inflate state: a whole data source compressed to
// an output sink, and the chunk-wise zlib codec of a connection, which ends every chunk with a
// full flush so the peer can decode each packet as it arrives.
#pragma once
#include <cstdint>

class DataBuffer;
class InflateState;
class LogBase;
class ProgressMonitor;
class ZeeStream;
class _ovDataSource;
class _ovIoParams;
class _ovOutput;

// Compresses the whole source at the level (raw deflate, or zlib with header and Adler-32).
bool deflateFromSource(bool zlib, _ovDataSource &src, _ovOutput &out, int level, _ovIoParams &params, LogBase &log);

class ZlibCodec {
public:
    explicit ZlibCodec(int level = 6);
    virtual ~ZlibCodec();
    ZlibCodec(const ZlibCodec &) = delete;
    ZlibCodec &operator=(const ZlibCodec &) = delete;

    // Starts a new zlib stream: appends 78 9C to out.
    bool beginDeflate(DataBuffer &out, LogBase &log);
    // Compresses the chunk and ends it with a full flush; appends the bytes to out.
    bool deflateChunk(DataBuffer &in, bool storedOnly, DataBuffer &out, LogBase &log, ProgressMonitor *pm);
    // Starts a new inflate stream (zlib or raw) and decodes the input, if any, into out.
    bool inflateDb(bool zlib, DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm);
    // Continues the stream begun by inflateDb. The zlib trailer is not compared.
    bool inflateChunk(DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm);

    int m_level;
    ZeeStream *m_deflate;
    InflateState *m_inflate;
    unsigned char *m_outBlock;
    uint32_t m_outBlockSize;
};
