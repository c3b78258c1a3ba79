// The sink base (write entry points, counters, progress and abort) and the memory sink.
#include "services/Output.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/Adler32.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "net/PerformanceMon.h"
#include "net/_ovIoParams.h"
#include "services/ProgressMonitor.h"
#include "services/SystemWrappers.h"

namespace {
constexpr uint32_t kStagePiece = 2048;
}

_ovOutput::_ovOutput()
    : m_encoder(nullptr), m_sinkKind(kSinkGeneric), m_failed(false), m_bytesWritten(0), m_computeAdler(false),
      m_adler(1), m_consumeMode(false), m_runStartTick(0), m_rateOut(nullptr), m_countOut(nullptr),
      m_rateMonitor(nullptr), m_expectedTotal(0), m_percentOut(nullptr)
{
}

_ovOutput::~_ovOutput()
{
    delete m_encoder;
    m_encoder = nullptr;
    m_bytesWritten = 0;
}

bool _ovOutput::outputBytes(const unsigned char *, uint32_t, _ovIoParams &, LogBase &) { return true; }
bool _ovOutput::seekToEnd(LogBase &) { return true; }
bool _ovOutput::seekAbsolute(uint64_t, LogBase &) { return true; }
int64_t _ovOutput::getPosition() { return 0; }
bool _ovOutput::resetOutput(LogBase &) { return true; }

void _ovOutput::setStage(_ovOutputStage *stage)
{
    if (stage == m_encoder)
        return;
    delete m_encoder;
    m_encoder = stage;
}

void _ovOutput::updateCounters(uint32_t n, ProgressMonitor *pm, LogBase &log)
{
    if (m_countOut)
        *m_countOut += n;
    if (m_rateMonitor && pm)
        m_rateMonitor->updatePerformance32(n, pm, log);
    if (m_countOut && m_rateOut) {
        uint32_t now = getTickCount();
        if (now > m_runStartTick) {
            double rate = (static_cast<double>(*m_countOut) / static_cast<double>(now - m_runStartTick)) * 1000.0;
            *m_rateOut = static_cast<uint32_t>(rate);
        } else {
            return;  // within the starting tick nothing further is updated
        }
    }
    if (m_percentOut) {
        if (m_expectedTotal <= 0) {
            *m_percentOut = 0;
        } else {
            // Without a caller's count the sink's own total (this piece included) is used.
            int64_t count = m_countOut ? *m_countOut : static_cast<int64_t>(m_bytesWritten + n);
            int64_t total = m_expectedTotal;
            while (total > 1000000) {
                total /= 10;
                count /= 10;
            }
            *m_percentOut = static_cast<uint32_t>(count * 100 / total);
        }
    }
}

bool _ovOutput::progressAsksAbort(uint32_t n, ProgressMonitor *pm, LogBase &log)
{
    if (!pm)
        return false;
    return m_consumeMode ? pm->consumeProgress(n, log) : pm->abortCheck(log);
}

template <class Store>
bool _ovOutput::deliver(const unsigned char *p, uint32_t n, ProgressMonitor *pm, LogBase &log, Store store)
{
    updateCounters(n, pm, log);
    if (m_computeAdler)
        m_adler = adler32Update(m_adler, p, n);
    if (!store()) {
        log.logError("Failed to write bytes.");
        m_failed = true;
        return false;
    }
    m_bytesWritten += n;
    if (progressAsksAbort(n, pm, log)) {
        log.logError("Output aborted by application callback.");
        m_failed = true;
        return false;
    }
    return true;
}

bool _ovOutput::writeBytes(const void *data, uint32_t n, _ovIoParams &params, LogBase &log)
{
    if (!data || n == 0)
        return true;
    const unsigned char *p = static_cast<const unsigned char *>(data);
    ProgressMonitor *pm = params.getProgressMonitor();

    if (!m_encoder)
        return deliver(p, n, pm, log, [&] { return outputBytes(p, n, params, log); });

    unsigned char work[kStagePiece];
    while (n > 0) {
        uint32_t piece = n < kStagePiece ? n : kStagePiece;
        std::memcpy(work, p, piece);
        if (!m_encoder->transformInPlace(work, piece, log)) {
            log.logError("transform/encode failed.");
            return false;
        }
        updateCounters(piece, pm, log);
        // The checksum covers the bytes the raw write receives, i.e. after the transform.
        if (m_computeAdler)
            m_adler = adler32Update(m_adler, work, piece);
        bool ok = outputBytes(work, piece, params, log);
        if (ok) {
            m_bytesWritten += piece;
            if (progressAsksAbort(piece, pm, log)) {
                log.logError("Output aborted by application callback.");
                ok = false;
            }
        }
        if (!ok) {
            m_failed = true;
            log.logError("Failed to write encoded bytes.");
            return false;
        }
        p += piece;
        n -= piece;
        if (pm && pm->checkAborted(log)) {
            log.logError("Output aborted by application callback.");
            return false;
        }
    }
    return true;
}

bool _ovOutput::writeBytesPM(const void *data, uint32_t n, ProgressMonitor *pm, LogBase &log)
{
    _ovIoParams params(pm);
    return writeBytes(data, n, params, log);
}

unsigned char *_ovOutput::lendSpace(uint32_t least, uint32_t wish, uint32_t &room, LogBase &log)
{
    room = 0;
    // A stage rewrites bytes before they are stored, so the stored bytes are not the producer's.
    if (m_encoder || m_failed)
        return nullptr;
    unsigned char *p = lendableSpace(std::max(least, wish), room, log);
    if (!p || room < least) {
        room = 0;
        return nullptr;
    }
    return p;
}

bool _ovOutput::writeLent(const unsigned char *p, uint32_t n, ProgressMonitor *pm, LogBase &log)
{
    if (!p || n == 0)
        return true;
    return deliver(p, n, pm, log, [&] { return acceptLent(n, log); });
}

unsigned char *_ovOutput::lendableSpace(uint32_t, uint32_t &room, LogBase &)
{
    room = 0;
    return nullptr;
}

bool _ovOutput::acceptLent(uint32_t, LogBase &) { return false; }

bool _ovOutput::writeDb(const DataBuffer &db, _ovIoParams &params, LogBase &log)
{
    if (db.getSize() == 0)
        return true;
    return writeBytes(db.getData(), db.getSize(), params, log);
}

bool _ovOutput::writeSb(const orvane::StringBuffer &sb, _ovIoParams &params, LogBase &log)
{
    if (sb.length() == 0)
        return true;
    return writeBytes(sb.getString(), sb.length(), params, log);
}

bool _ovOutput::writeString(const char *s, _ovIoParams &params, LogBase &log)
{
    if (!s || !*s)
        return true;
    return writeBytes(s, static_cast<uint32_t>(std::strlen(s)), params, log);
}

void _ovOutput::beginPerfChunk(ProgressMonitor *pm, LogBase &log)
{
    m_runStartTick = getTickCount();
    if (m_rateMonitor && pm)
        m_rateMonitor->beginPerformanceChunk(log);
    if (m_countOut)
        *m_countOut = 0;
    if (m_rateOut)
        *m_rateOut = 0;
    if (m_percentOut)
        *m_percentOut = 0;
}

void _ovOutput::endPerfChunk(ProgressMonitor *pm, LogBase &log)
{
    if (m_rateMonitor && pm)
        m_rateMonitor->endPerformanceChunk(pm, log);
}

// ---- memory sink ----

OutputDataBuffer::OutputDataBuffer(DataBuffer *target)
    : m_target(target), m_writeIndex(0), m_memFailed(false), m_rerouteSize(0), m_rerouted(false),
      m_rerouteFile(nullptr), m_rerouteFailed(false)
{
    m_sinkKind = kSinkMemory;
    if (m_target && m_target->checkValidity())
        m_writeIndex = m_target->getSize();
}

OutputDataBuffer::~OutputDataBuffer()
{
    delete m_rerouteFile;
    m_rerouteFile = nullptr;
}

DataBuffer *OutputDataBuffer::liveTarget()
{
    if (m_target && !m_target->checkValidity())
        m_target = nullptr;
    return m_target;
}

DataBuffer *OutputDataBuffer::getTargetBuffer() { return liveTarget(); }

bool OutputDataBuffer::ensureCapacity(uint32_t n)
{
    if (!m_target)
        return true;
    if (!liveTarget())
        return false;
    return m_target->ensureBuffer(n);
}

void OutputDataBuffer::setReroute(uint32_t size, const char *pathUtf8)
{
    m_rerouteSize = size;
    m_reroutePath.setFromUtf8(pathUtf8 ? pathUtf8 : "");
}

bool OutputDataBuffer::growTo(uint32_t needed, uint32_t n, LogBase &log)
{
    uint32_t extra;
    if (needed > 99000000)
        extra = needed >> 5;
    else if (needed > 50000000)
        extra = needed >> 4;
    else if (needed > 25000000)
        extra = needed >> 3;
    else if (needed > 12000000)
        extra = needed >> 2;
    else
        extra = needed >> 1;
    uint64_t want = static_cast<uint64_t>(needed) + extra;
    if (want > 0xFFFFFFFFull)
        want = 0xFFFFFFFFull;
    if (m_target->getSize() == 0)
        m_target->clearAndFree();
    if (!m_target->reallocExact(static_cast<uint32_t>(want)) &&
        (needed > 0xFFFFFFFDu || !m_target->reallocExact(needed + 2))) {
        log.logError("Failed to allocate memory for output data buffer.");
        log.logDataUint32("ensureSz0", needed);
        log.logDataInt64("ensureSz", static_cast<int64_t>(want));
        log.logDataUint32("m_idx", m_writeIndex);
        log.logDataUint32("size", n);
        m_memFailed = true;
        return false;
    }
    return true;
}

bool OutputDataBuffer::outputBytes(const unsigned char *data, uint32_t n, _ovIoParams &params, LogBase &log)
{
    if (!data || n == 0)
        return true;
    if (m_rerouted)
        return m_rerouteFile->outputBytes(data, n, params, log);
    if (m_memFailed || !liveTarget())
        return false;

    const uint64_t needed64 = static_cast<uint64_t>(m_writeIndex) + n + 8;
    if (needed64 > 0xFFFFFFFFull) {
        m_memFailed = true;
        return false;
    }
    const uint32_t needed = static_cast<uint32_t>(needed64);

    if (m_rerouteSize != 0 && !m_reroutePath.isEmpty() && !m_rerouteFailed && needed > m_rerouteSize) {
        log.logInfo("Rerouting in-memory output to file because of size.");
        log.logDataUint32("rerouteSize", m_rerouteSize);
        OutputFile *f = OutputFile::createFileUtf8(m_reroutePath.getUtf8(), log);
        if (!f) {
            m_rerouteFailed = true;
        } else {
            m_rerouteFile = f;
            if (m_target->getSize() && !f->outputBytes(m_target->getData(), m_target->getSize(), params, log))
                return false;
            m_target->clear();
            m_target->minimizeMemoryUsage();
            m_rerouted = true;
            return f->outputBytes(data, n, params, log);
        }
    }

    if (m_target->getCapacity() < needed && !growTo(needed, n, log))
        return false;

    const uint32_t size = m_target->getSize();
    if (m_writeIndex < size) {
        // Capacity covers writeIndex + n, so the copy may run past the old size.
        std::memcpy(m_target->getData() + m_writeIndex, data, n);
    } else {
        if (m_writeIndex > size && !m_target->appendByteN(0, m_writeIndex - size)) {
            m_memFailed = true;
            return false;
        }
        if (!m_target->append(data, n)) {
            m_memFailed = true;
            return false;
        }
    }
    m_writeIndex += n;
    if (m_writeIndex > m_target->getSize())
        m_target->setSize(m_writeIndex);
    return true;
}

unsigned char *OutputDataBuffer::lendableSpace(uint32_t wish, uint32_t &room, LogBase &)
{
    room = 0;
    // A reroute to a file may be due at any size, and only written bytes can take it.
    if (m_rerouted || m_memFailed || !liveTarget() || (m_rerouteSize != 0 && !m_reroutePath.isEmpty()))
        return nullptr;
    const uint32_t size = m_target->getSize();
    if (m_writeIndex != size)
        return nullptr;
    // Eight spare bytes stay after the space, as after every write.
    const uint64_t needed = static_cast<uint64_t>(size) + wish + 8;
    if (needed > 0xFFFFFFFFull)
        return nullptr;
    if (m_target->getCapacity() < needed) {
        // The written path's growth step; a failure here leaves the sink as it was.
        const uint64_t grown = std::min<uint64_t>(needed + (needed >> 1), 0xFFFFFFFFull);
        if (!m_target->reallocExact(static_cast<uint32_t>(grown)))
            return nullptr;
    }
    room = m_target->getCapacity() - size - 8;
    return m_target->getData() + size;
}

bool OutputDataBuffer::acceptLent(uint32_t n, LogBase &)
{
    // lendableSpace checked that capacity covers the lent bytes.
    m_writeIndex += n;
    m_target->setSize(m_writeIndex);
    return true;
}

bool OutputDataBuffer::seekToEnd(LogBase &log)
{
    if (m_rerouted)
        return m_rerouteFile->seekToEnd(log);
    if (!liveTarget())
        return false;
    m_writeIndex = m_target->getSize();
    return true;
}

bool OutputDataBuffer::seekAbsolute(uint64_t position, LogBase &log)
{
    if (m_rerouted)
        return m_rerouteFile->seekAbsolute(position, log);
    if (!liveTarget())
        return false;
    if (m_memFailed || position > 0xFFFFFFFFull)
        return false;
    m_writeIndex = static_cast<uint32_t>(position);
    if (position >= m_target->getSize()) {
        if (position + 1 > 0xFFFFFFFFull || !m_target->ensureBuffer(static_cast<uint32_t>(position + 1)))
            return false;
    }
    return true;
}

int64_t OutputDataBuffer::getPosition()
{
    if (m_rerouted)
        return m_rerouteFile->getPosition();
    if (!liveTarget())
        return 0;
    return m_writeIndex;
}

bool OutputDataBuffer::resetOutput(LogBase &log)
{
    if (m_rerouted)
        return m_rerouteFile->resetOutput(log);
    if (!liveTarget())
        return false;
    m_writeIndex = 0;
    m_target->clear();
    return true;
}
