// The data-source base (counting reads, copy loops, skipping) and the memory source.
#include "services/DataSource.h"

#include <cstring>
#include <memory>
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "net/_ovIoParams.h"
#include "services/Output.h"
#include "services/ProgressMonitor.h"

namespace {
constexpr uint32_t kCopyChunk = 20000;
constexpr uint32_t kCopyAlloc = 20008;

std::unique_ptr<unsigned char[]> allocWork()
{
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[kCopyAlloc]);
}
}  // namespace

_ovDataSource::_ovDataSource()
    : m_hashStage(nullptr), m_bytesRead(0), m_sourceKind(kSourceGeneric), m_computeCrc(false), m_consumeMode(false)
{
    m_crc.beginStream();
}

_ovDataSource::~_ovDataSource()
{
    delete m_hashStage;
    m_hashStage = nullptr;
}

void _ovDataSource::closeSource() {}

bool _ovDataSource::readSourceChunk(unsigned char *, uint32_t, uint32_t &numRead, bool &endOfStream, _ovIoParams &,
                                    uint32_t, LogBase &)
{
    numRead = 0;
    endOfStream = true;
    return true;
}

bool _ovDataSource::readSourceDb(DataBuffer &, bool &endOfStream, _ovIoParams &, uint32_t, uint32_t, LogBase &)
{
    endOfStream = true;
    return true;
}

bool _ovDataSource::endOfStream() { return true; }
bool _ovDataSource::seekAbsolute(int64_t, LogBase &) { return false; }
bool _ovDataSource::seekRelative(int64_t, LogBase &) { return false; }
int64_t _ovDataSource::getPosition() { return 0; }
void _ovDataSource::rewind() {}
bool _ovDataSource::findUint32Marker(uint32_t, LogBase &) { return false; }

bool _ovDataSource::skipBytes(int64_t count, _ovIoParams &params, LogBase &log)
{
    auto buf = allocWork();
    if (!buf)
        return false;
    while (count > 0 && !endOfStream()) {
        uint32_t want = count < kCopyChunk ? static_cast<uint32_t>(count) : kCopyChunk;
        uint32_t got = 0;
        bool eos = false;
        if (!readSourceChunk(buf.get(), want, got, eos, params, 0, log))
            return false;
        count -= got;
        // A short read is only acceptable once the source has reached its end.
        if (got < want && !endOfStream())
            return false;
    }
    return true;
}

void _ovDataSource::setHashStage(_ovSourceHashStage *stage)
{
    if (stage == m_hashStage)
        return;
    delete m_hashStage;
    m_hashStage = stage;
}

uint32_t _ovDataSource::getCrc32() const { return m_crc.endStream(); }

void _ovDataSource::accountRead(const unsigned char *buf, uint32_t n, LogBase &log)
{
    m_bytesRead += n;
    if (m_computeCrc)
        m_crc.moreData(buf, n);
    if (m_hashStage)
        m_hashStage->feedBytes(buf, n, log);
}

bool _ovDataSource::progressAsksAbort(uint32_t n, ProgressMonitor *pm, LogBase &log)
{
    if (!pm)
        return false;
    return m_consumeMode ? pm->consumeProgress(n, log) : pm->abortCheck(log);
}

bool _ovDataSource::copyToOutput(_ovOutput &out, uint64_t &copied, _ovIoParams &params, uint32_t timeoutMs,
                                 LogBase &log)
{
    copied = 0;
    auto buf = allocWork();
    if (!buf) {
        log.logError("Failed to allocate temp buffer.");
        return false;
    }
    if (endOfStream())
        return true;
    ProgressMonitor *pm = params.getProgressMonitor();
    for (;;) {
        uint32_t n = 0;
        bool eos = false;
        if (!readSourceChunk(buf.get(), kCopyChunk, n, eos, params, timeoutMs, log)) {
            log.logError("Failed to read more from data source.");
            return false;
        }
        if (n > 0) {
            accountRead(buf.get(), n, log);
            copied += n;
            if (!out.writeBytes(buf.get(), n, params, log)) {
                log.logError("Failed to write data to output.");
                return false;
            }
            if (progressAsksAbort(n, pm, log)) {
                log.logError("Copy-to-output aborted in application event callback.");
                return false;
            }
        }
        // The flag of the read itself is not consulted: the source's own test decides.
        if (endOfStream())
            return true;
    }
}

bool _ovDataSource::copyNToOutputWithBuffer(_ovOutput &out, int64_t count, unsigned char *buf, uint32_t bufLen,
                                            _ovIoParams &params, uint32_t timeoutMs, LogBase &log)
{
    if (count == 0 || !buf || bufLen == 0)
        return true;
    if (count < 0)
        return false;
    ProgressMonitor *pm = params.getProgressMonitor();
    while (count > 0) {
        if (endOfStream()) {
            log.logError("Data source did not contain the full amount expected.");
            return false;
        }
        uint32_t want = count < bufLen ? static_cast<uint32_t>(count) : bufLen;
        uint32_t n = 0;
        bool eos = false;
        bool ok = readSourceChunk(buf, want, n, eos, params, timeoutMs, log);
        if (ok && n > 0) {
            accountRead(buf, n, log);
            if (!out.writeBytes(buf, n, params, log)) {
                log.logError("Failed to write data to output.");
                ok = false;
            } else {
                count -= n;
                if (progressAsksAbort(n, pm, log)) {
                    log.logError("Input aborted by application callback.");
                    ok = false;
                }
            }
        }
        if (!ok) {
            if (count > 0)
                log.logError("Data source did not contain the full amount expected.");
            return false;
        }
    }
    return true;
}

bool _ovDataSource::copyNToOutputPM(_ovOutput &out, int64_t count, _ovIoParams &params, uint32_t timeoutMs,
                                    LogBase &log)
{
    auto buf = allocWork();
    if (!buf)
        return false;
    return copyNToOutputWithBuffer(out, count, buf.get(), kCopyChunk, params, timeoutMs, log);
}

bool _ovDataSource::copyNToOutput(_ovOutput &out, int64_t count, ProgressMonitor *pm, LogBase &log)
{
    _ovIoParams params(pm);
    return copyNToOutputPM(out, count, params, 0, log);
}

bool _ovDataSource::readSource(unsigned char *buf, uint32_t max, uint32_t &numRead, bool &endOfStream,
                               _ovIoParams &params, uint32_t timeoutMs, LogBase &log)
{
    numRead = 0;
    endOfStream = false;
    if (!readSourceChunk(buf, max, numRead, endOfStream, params, timeoutMs, log))
        return false;
    accountRead(buf, numRead, log);
    if (progressAsksAbort(numRead, params.getProgressMonitor(), log)) {
        log.logError("Source read aborted by application callback.");
        return false;
    }
    return true;
}

bool _ovDataSource::readSourceWithPm(unsigned char *buf, uint32_t max, uint32_t &numRead, ProgressMonitor *pm,
                                     LogBase &log)
{
    _ovIoParams params(pm);
    bool eos = false;
    return readSource(buf, max, numRead, eos, params, 0, log);
}

uint32_t _ovDataSource::readSourcePM(unsigned char *buf, uint32_t max, _ovIoParams &params, uint32_t timeoutMs,
                                     LogBase &log)
{
    uint32_t n = 0;
    bool eos = false;
    if (!readSourceChunk(buf, max, n, eos, params, timeoutMs, log))
        return n;
    accountRead(buf, n, log);
    if (progressAsksAbort(n, params.getProgressMonitor(), log)) {
        log.logError("Read source bytes aborted by application callback.");
        return 0;
    }
    return n;
}

// ---- memory source ----

_ovMemoryDataSource::_ovMemoryDataSource() : m_ownsData(false), m_data(nullptr), m_size(0), m_position(0)
{
    m_sourceKind = kSourceMemory;
}

_ovMemoryDataSource::~_ovMemoryDataSource() { closeSource(); }

void _ovMemoryDataSource::initializeMemSource(const unsigned char *data, uint32_t size)
{
    if (m_ownsData && m_data && m_data != data)
        delete[] m_data;
    m_ownsData = false;
    m_data = data;
    m_size = size;
    m_position = 0;
}

void _ovMemoryDataSource::closeSource()
{
    if (m_ownsData && m_data)
        delete[] m_data;
    m_data = nullptr;
    m_size = 0;
    m_position = 0;
    m_ownsData = false;
}

bool _ovMemoryDataSource::readSourceChunk(unsigned char *buf, uint32_t max, uint32_t &numRead, bool &endOfStream,
                                          _ovIoParams &, uint32_t, LogBase &)
{
    numRead = 0;
    endOfStream = false;
    if (!buf || max == 0)
        return false;
    if (!m_data) {
        endOfStream = true;
        return true;
    }
    if (buf == m_data && static_cast<int64_t>(max) == m_size) {
        // The caller's buffer is the block itself: hand it over whole, from the start only.
        if (m_position != 0)
            return false;
        numRead = max;
        m_position = m_size;
        endOfStream = true;
        return true;
    }
    int64_t left = m_size - m_position;
    uint32_t n = left < static_cast<int64_t>(max) ? static_cast<uint32_t>(left > 0 ? left : 0) : max;
    if (n)
        std::memcpy(buf, m_data + m_position, n);
    m_position += n;
    numRead = n;
    endOfStream = m_position >= m_size;
    return true;
}

bool _ovMemoryDataSource::readSourceDb(DataBuffer &out, bool &endOfStream, _ovIoParams &, uint32_t max, uint32_t,
                                       LogBase &)
{
    if (max == 0)
        max = 1024;
    int64_t left = m_size - m_position;
    if (!m_data || left <= 0) {
        endOfStream = true;
        return true;
    }
    uint32_t n = left < static_cast<int64_t>(max) ? static_cast<uint32_t>(left) : max;
    if (!out.append(m_data + m_position, n))
        return false;
    m_position += n;
    endOfStream = m_position >= m_size;
    return true;
}

bool _ovMemoryDataSource::endOfStream() { return m_position >= m_size; }

bool _ovMemoryDataSource::seekAbsolute(int64_t position, LogBase &)
{
    m_position = position < 0 ? 0 : (position > m_size ? m_size : position);
    return true;
}

bool _ovMemoryDataSource::seekRelative(int64_t offset, LogBase &log) { return seekAbsolute(m_position + offset, log); }

int64_t _ovMemoryDataSource::getPosition() { return m_position; }

void _ovMemoryDataSource::rewind() { m_position = 0; }

bool _ovMemoryDataSource::findUint32Marker(uint32_t marker, LogBase &)
{
    uint32_t window = 0;
    int64_t seen = 0;
    for (int64_t p = m_position; p < m_size; ++p) {
        // The window holds the last four bytes read as a little-endian value.
        window = (window >> 8) | (static_cast<uint32_t>(m_data[p]) << 24);
        if (++seen >= 4 && window == marker) {
            m_position = p + 1;
            return true;
        }
    }
    m_position = m_size;
    return false;
}

bool _ovMemoryDataSource::skipBytes(int64_t count, _ovIoParams &, LogBase &log) { return seekRelative(count, log); }
