// The file source: an owned file handle read under the object's lock.
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "services/DataSource.h"
#include "services/FileSys.h"
#include "services/OrvaneHandle.h"

namespace {
constexpr uint32_t kReadBlock = 65536;
constexpr uint32_t kMarkerBlock = 20000;
}  // namespace

_ovFileDataSource::_ovFileDataSource()
    : m_readBuffer(nullptr), m_eof(false), m_file(nullptr), m_notFound(false), m_accessDenied(false)
{
    m_sourceKind = kSourceFile;
}

_ovFileDataSource::~_ovFileDataSource()
{
    CritSecExitor lock(this);
    delete m_file;
    m_file = nullptr;
    delete[] m_readBuffer;
    m_readBuffer = nullptr;
}

bool _ovFileDataSource::openDataSourceFile(XString &path, LogBase &log)
{
    CritSecExitor lock(this);
    delete m_file;
    m_file = nullptr;
    m_notFound = false;
    m_accessDenied = false;
    m_eof = false;
    int kind = 0;
    m_file = openFileForRead(path, false, true, kind, log);
    if (!m_file) {
        if (kind == kOpenErrAccess)
            m_accessDenied = true;
        if (kind == kOpenErrNotFound)
            m_notFound = true;
        log.logError("Failed to open file data source.");
        return false;
    }
    m_path.setString(path.getUtf8());
    return true;
}

bool _ovFileDataSource::openDataSourceFileUtf8(const char *pathUtf8, LogBase &log)
{
    XString x;
    x.setFromUtf8(pathUtf8 ? pathUtf8 : "");
    return openDataSourceFile(x, log);
}

void _ovFileDataSource::closeFile()
{
    CritSecExitor lock(this);
    delete m_file;
    m_file = nullptr;
}

int64_t _ovFileDataSource::getFileSize64(LogBase &log)
{
    CritSecExitor lock(this);
    return m_file ? m_file->getFileSize64(&log) : -1;
}

void _ovFileDataSource::closeSource() {}

bool _ovFileDataSource::readSourceChunk(unsigned char *buf, uint32_t max, uint32_t &numRead, bool &endOfStream,
                                        _ovIoParams &, uint32_t, LogBase &log)
{
    CritSecExitor lock(this);
    numRead = 0;
    endOfStream = false;
    if (!buf || max == 0 || !m_file)
        return false;
    bool eof = false;
    bool ok = m_file->readBytes(buf, max, numRead, eof, log);
    m_eof = eof || !ok;
    endOfStream = m_eof;
    return ok;
}

bool _ovFileDataSource::readSourceDb(DataBuffer &out, bool &endOfStream, _ovIoParams &, uint32_t max, uint32_t,
                                     LogBase &log)
{
    CritSecExitor lock(this);
    endOfStream = false;
    if (!m_file)
        return false;
    if (!m_readBuffer) {
        m_readBuffer = new (std::nothrow) unsigned char[kReadBlock];
        if (!m_readBuffer)
            return false;
    }
    if (max == 0)
        max = 1;
    if (max > kReadBlock)
        max = kReadBlock;
    uint32_t n = 0;
    bool eof = false;
    bool ok = m_file->readBytes(m_readBuffer, max, n, eof, log);
    m_eof = eof || !ok;
    endOfStream = m_eof;
    if (n && !out.append(m_readBuffer, n))
        return false;
    return ok;
}

bool _ovFileDataSource::endOfStream() { return m_file ? m_eof : true; }

bool _ovFileDataSource::seekAbsolute(int64_t position, LogBase &log)
{
    CritSecExitor lock(this);
    if (!m_file || position < 0)
        return false;
    if (!m_file->setFilePointerAbsolute(static_cast<uint64_t>(position), log))
        return false;
    m_eof = false;
    return true;
}

bool _ovFileDataSource::seekRelative(int64_t offset, LogBase &log)
{
    CritSecExitor lock(this);
    if (!m_file) {
        log.logError("Cannot fseek relative, file already closed.");
        return false;
    }
    if (!m_file->setFilePointerRelative(offset, log)) {
        log.logError("Failed to seek to relative offset in file");
        return false;
    }
    int64_t pos = m_file->getFilePointer(&log);
    if (pos < 0)
        return false;
    if (offset < 0 && m_path.length() != 0) {
        // Moving backwards reopens the file and positions it afresh.
        delete m_file;
        m_file = nullptr;
        XString p;
        p.setFromUtf8(m_path.getString());
        int kind = 0;
        m_file = openFileForRead(p, false, true, kind, log);
        if (!m_file || !m_file->setFilePointerAbsolute(static_cast<uint64_t>(pos), log))
            return false;
    }
    m_eof = false;
    return true;
}

int64_t _ovFileDataSource::getPosition()
{
    CritSecExitor lock(this);
    if (!m_file)
        return -1;
    LogNull quiet;
    return m_file->getFilePointer(&quiet);
}

void _ovFileDataSource::rewind()
{
    CritSecExitor lock(this);
    LogNull quiet;
    seekAbsolute(0, quiet);
    m_eof = false;
}

bool _ovFileDataSource::findUint32Marker(uint32_t marker, LogBase &log)
{
    CritSecExitor lock(this);
    if (!m_file)
        return false;
    int64_t pos = m_file->getFilePointer(&log);
    if (pos < 0)
        return false;
    unsigned char *block = new (std::nothrow) unsigned char[kMarkerBlock];
    if (!block)
        return false;
    uint32_t window = 0;
    int64_t seen = 0;
    bool found = false;
    for (;;) {
        uint32_t n = 0;
        bool eof = false;
        if (!m_file->readBytes(block, kMarkerBlock, n, eof, log))
            break;
        for (uint32_t i = 0; i < n; ++i) {
            // The last four bytes read as a little-endian value; the window runs across blocks.
            window = (window >> 8) | (static_cast<uint32_t>(block[i]) << 24);
            if (++seen >= 4 && window == marker) {
                found = m_file->setFilePointerAbsolute(static_cast<uint64_t>(pos + i + 1), log);
                break;
            }
        }
        if (found)
            break;
        pos += n;
        if (eof || n == 0) {
            m_eof = true;
            break;
        }
    }
    delete[] block;
    return found;
}

bool _ovFileDataSource::skipBytes(int64_t count, _ovIoParams &, LogBase &log) { return seekRelative(count, log); }
