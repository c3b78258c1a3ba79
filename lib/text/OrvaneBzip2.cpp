// bzip2 decompression for headed table blocks and the one-shot buffer decoder, on top of
// the stream decoder of OrvaneBzip2Decoder.
#include "text/OrvaneBzip2.h"
#include "text/OrvaneBzip2Decoder.h"

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

struct OrvaneBzip2Stream {};

OrvaneBzip2::OrvaneBzip2() = default;

OrvaneBzip2::~OrvaneBzip2()
{
    m_stream.reset();
    m_mode = 0;
}

namespace {

bool failWith(LogBase *log, Bzip2Status s)
{
    if (log)
        log->logError(bzip2StatusText(s));
    return false;
}

}  // namespace

bool bzipDecompressBuffer(unsigned char *dest, uint32_t *destLen, const unsigned char *src, uint32_t srcLen,
                          LogBase *log)
{
    if (!destLen)
        return false;
    if (srcLen == 0) {
        *destLen = 0;
        return true;
    }
    Bzip2MemorySink sink(dest, dest ? *destLen : 0);
    Bzip2Status s = bzip2DecodeStream(src, srcLen, sink);
    *destLen = uint32_t(sink.produced());
    return s == Bzip2Status::Ok ? true : failWith(log, s);
}

bool OrvaneBzip2::unpackHeadedBlock(DataBuffer &in, DataBuffer &out, LogBase *log)
{
    const uint32_t n = in.getSize();
    const unsigned char *p = in.getData();
    if (n <= 7 || !p) {
        out.clear();
        return true;
    }
    const uint32_t tag = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    const uint32_t size = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
    if (size == 0) {
        out.clear();
        return true;
    }
    if (tag != kHeadedBlockTag) {
        if (log)
            log->logError("Not a headed bzip2 block (wrong tag).");
        return false;
    }
    if (n == 8) {
        // A size but no stream: nothing can deliver the bytes announced.
        if (log)
            log->logError(bzip2StatusText(Bzip2Status::Truncated));
        return false;
    }
    if (&in == &out) {
        // Decoding over the input would free it under the decoder: go through a second buffer.
        DataBuffer tmp;
        bool ok = unpackHeadedBlock(in, tmp, log);
        out.takeBuffer(tmp);
        return ok;
    }
    // size + 20 cannot wrap: a size that large cannot be given room anyway.
    out.clear();
    if (size > 0xFFFFFFFFu - 20 || !out.ensureBuffer(size + 20) || out.getCapacity() < size + 20) {
        if (log)
            log->logError(bzip2StatusText(Bzip2Status::OutOfMemory));
        return false;
    }
    uint32_t produced = size + 20;
    bool ok = bzipDecompressBuffer(out.getData(), &produced, p + 8, n - 8, log);
    out.setSize(produced);
    return ok;
}
