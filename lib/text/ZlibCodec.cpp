// The zlib codec of a connection and the data-source compressor, both over ZeeStream; the
// codec's inflate side feeds byte buffers to InflateState directly.
#include "text/ZlibCodec.h"

#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "net/_ovIoParams.h"
#include "services/DataSource.h"
#include "services/Output.h"
#include "services/ProgressMonitor.h"
#include "text/Inflate.h"
#include "text/ZeeStream.h"

namespace {

constexpr uint32_t kPieceSize = 32768;
constexpr uint32_t kPieceBlock = 32772;
constexpr uint32_t kSourceTimeoutMs = 30000;
constexpr uint32_t kCodecBlockSize = 65536;
const unsigned char kZlibHeader[2] = {0x78, 0x9C};

// Owns a heap block for the length of one call.
struct Block {
    explicit Block(uint32_t n) : p(new (std::nothrow) unsigned char[n]) {}
    ~Block() { delete[] p; }
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
    unsigned char *p;
};

bool inflateInto(InflateState &st, DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    OutputDataBuffer sink(&out);
    uint32_t unused = 0;
    return st.inflateBlock(in.getData(), in.getSize(), unused, sink, pm, log);
}

}  // namespace

bool deflateFromSource(bool zlib, _ovDataSource &src, _ovOutput &out, int level, _ovIoParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "deflateFromSource", log.m_verbose);
    ZeeStream zs;
    if (!zs.init(level, zlib)) {
        log.logError("Failed to allocated deflate buffer");
        return false;
    }
    Block inBuf(kPieceBlock), outBuf(kPieceBlock);
    if (!inBuf.p || !outBuf.p) {
        log.logError("Failed to allocated deflate buffer");
        return false;
    }
    ProgressMonitor *pm = params.getProgressMonitor();
    if (zlib && !out.writeBytes(kZlibHeader, 2, params, log)) {
        log.logError("Failed to write compressed data to output file.");
        return false;
    }
    uint32_t n = 0;
    bool eos = false;
    if (!src.readSource(inBuf.p, kPieceSize, n, eos, params, kSourceTimeoutMs, log)) {
        log.logError("Failed to read 1st chunk for deflate");
        return false;
    }
    bool finished = false;
    while (n > 0) {
        zs.m_nextIn = inBuf.p;
        zs.m_availIn = n;
        while (zs.m_availIn > 0) {
            zs.m_nextOut = outBuf.p;
            zs.m_availOut = kPieceSize;
            zs.deflate(false, finished);
            const uint32_t produced = kPieceSize - zs.m_availOut;
            if (produced && !out.writeBytes(outBuf.p, produced, params, log)) {
                log.logError("Failed to write compressed data to output file.");
                return false;
            }
            if (pm && pm->abortCheck(log)) {
                log.logInfo("Deflate file aborted by application");
                return false;
            }
        }
        if (eos)
            break;
        if (!src.readSource(inBuf.p, kPieceSize, n, eos, params, kSourceTimeoutMs, log)) {
            log.logError("Failed to read Nth chunk for file deflate");
            return false;
        }
    }
    zs.m_nextIn = nullptr;
    zs.m_availIn = 0;
    do {
        zs.m_nextOut = outBuf.p;
        zs.m_availOut = kPieceSize;
        if (!zs.deflate(true, finished)) {
            log.logError("Failed to write compressed data to output. (2)");
            return false;
        }
        const uint32_t produced = kPieceSize - zs.m_availOut;
        if (produced && !out.writeBytes(outBuf.p, produced, params, log)) {
            log.logError("Failed to write compressed data to output. (2)");
            return false;
        }
        if (pm && pm->abortCheck(log)) {
            log.logInfo("Deflate file aborted by application (2)");
            return false;
        }
    } while (!finished);
    if (zlib) {
        const unsigned char trailer[4] = {
            static_cast<unsigned char>(zs.m_adler >> 24), static_cast<unsigned char>(zs.m_adler >> 16),
            static_cast<unsigned char>(zs.m_adler >> 8), static_cast<unsigned char>(zs.m_adler)};
        if (!out.writeBytes(trailer, 4, params, log)) {
            log.logError("Failed to write adler checksum.");
            return false;
        }
    }
    return true;
}

ZlibCodec::ZlibCodec(int level)
    : m_level(level), m_deflate(nullptr), m_inflate(nullptr),
      m_outBlock(new (std::nothrow) unsigned char[kCodecBlockSize]), m_outBlockSize(m_outBlock ? kCodecBlockSize : 0)
{
}

ZlibCodec::~ZlibCodec()
{
    delete m_deflate;
    delete m_inflate;
    delete[] m_outBlock;
}

bool ZlibCodec::beginDeflate(DataBuffer &out, LogBase &log)
{
    delete m_deflate;
    m_deflate = nullptr;
    if (!out.append(kZlibHeader, 2))
        return false;
    ZeeStream *zs = new (std::nothrow) ZeeStream;
    if (!zs || !zs->init(m_level, true)) {
        delete zs;
        log.logError("Failed to allocated deflate buffer");
        return false;
    }
    m_deflate = zs;
    return true;
}

bool ZlibCodec::deflateChunk(DataBuffer &in, bool storedOnly, DataBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    if (!m_outBlock) {
        log.logError("No deflate buffer.");
        return false;
    }
    if (!m_deflate) {
        log.logError("Deflate not initialized.");
        return false;
    }
    if (in.getSize() == 0)
        return true;
    ZeeStream &zs = *m_deflate;
    zs.m_nextIn = in.getData();
    zs.m_availIn = in.getSize();
    // A full flush may need several rounds when the output block fills before it is written.
    bool first = true;
    do {
        if (!first && pm && pm->abortCheck(log)) {
            log.logInfo("Deflate aborted by application (2)");
            return false;
        }
        first = false;
        zs.m_nextOut = m_outBlock;
        zs.m_availOut = m_outBlockSize;
        if (!zs.deflateFullFlush(storedOnly, log))
            return false;
        if (!out.append(m_outBlock, m_outBlockSize - zs.m_availOut))
            return false;
    } while (zs.m_availIn > 0 || zs.m_availOut == 0);
    zs.m_nextIn = nullptr;
    return true;
}

bool ZlibCodec::inflateDb(bool zlib, DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    delete m_inflate;
    m_inflate = new (std::nothrow) InflateState;
    if (!m_inflate)
        return false;
    m_inflate->setState(zlib ? InflateStep::ZlibHeader : InflateStep::BlockHeader);
    if (in.getSize() == 0)
        return true;
    return inflateInto(*m_inflate, in, out, log, pm);
}

bool ZlibCodec::inflateChunk(DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    if (!m_inflate) {
        log.logError("Inflator not initialized.");
        return false;
    }
    if (in.getSize() == 0)
        return true;
    return inflateInto(*m_inflate, in, out, log, pm);
}
