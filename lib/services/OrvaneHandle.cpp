// File handle operations over the platform file layer (or a runtime stream), the positioned
// block reader, and the shared 64-bit integer conversions.
#include "services/OrvaneHandle.h"

#include <cstdlib>
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "services/platform/FilePlatform.h"

namespace {
constexpr uint32_t kReadPiece = 65536;
constexpr int64_t kWritePiece = 10000000;

void logSystemError(LogBase *log)
{
    if (log)
        log->logWindowsError(static_cast<uint32_t>(platformFileLastHostError()));
}

void logStreamError(LogBase &log) { log.logLastWindowsError(); }
}  // namespace

OrvaneHandle::OrvaneHandle() : m_stream(nullptr), m_handle(-1) {}

OrvaneHandle::~OrvaneHandle() { closeHandle(); }

OrvaneHandle *OrvaneHandle::createNew() { return new (std::nothrow) OrvaneHandle(); }

void OrvaneHandle::closeHandle()
{
    if (m_handle != -1)
        platformFileClose(m_handle);
    if (m_stream)
        std::fclose(m_stream);
    m_handle = -1;
    m_stream = nullptr;
}

bool OrvaneHandle::isHandleOpen() const { return m_handle != -1 || m_stream != nullptr; }

void OrvaneHandle::takeHandle(OrvaneHandle &other)
{
    if (&other == this)
        return;
    closeHandle();
    m_handle = other.m_handle;
    m_stream = other.m_stream;
    other.m_handle = -1;
    other.m_stream = nullptr;
}

void OrvaneHandle::adoptDescriptor(int fd)
{
    closeHandle();
    m_handle = fd;
}

uint32_t OrvaneHandle::getFileSize32(LogBase *log)
{
    int64_t size = 0;
    if (m_handle != -1) {
        if (!platformFileSize(m_handle, size)) {
            logSystemError(log);
            if (log)
                log->logError("Failed to get file size (32)");
            return 0xFFFFFFFFu;
        }
        return static_cast<uint32_t>(size);
    }
    if (m_stream)
        return static_cast<uint32_t>(getFileSize64(log));
    return 0xFFFFFFFFu;
}

int64_t OrvaneHandle::getFileSize64(LogBase *log)
{
    int64_t size = 0;
    if (m_handle != -1) {
        if (!platformFileSize(m_handle, size)) {
            logSystemError(log);
            if (log)
                log->logError("Failed to get file size (64)");
            return -1;
        }
        return size;
    }
    if (m_stream) {
        std::fflush(m_stream);
        long cur = std::ftell(m_stream);
        if (cur < 0 || std::fseek(m_stream, 0, SEEK_END) != 0)
            return -1;
        long end = std::ftell(m_stream);
        std::fseek(m_stream, cur, SEEK_SET);
        return end < 0 ? -1 : static_cast<int64_t>(end);
    }
    return -1;
}

int64_t OrvaneHandle::getFilePointer(LogBase *log)
{
    if (m_handle != -1) {
        int64_t pos = 0;
        if (!platformFileSeek(m_handle, 0, 1, pos)) {
            if (log)
                log->logError("Failed to get file position (2)");
            logSystemError(log);
            return -1;
        }
        return pos;
    }
    if (m_stream) {
        long pos = std::ftell(m_stream);
        return pos < 0 ? -1 : static_cast<int64_t>(pos);
    }
    return -1;
}

bool OrvaneHandle::setFilePointerAbsolute(uint64_t position, LogBase &log)
{
    if (m_handle != -1) {
        int64_t pos = 0;
        if (position > static_cast<uint64_t>(INT64_MAX) ||
            !platformFileSeek(m_handle, static_cast<int64_t>(position), 0, pos)) {
            logSystemError(&log);
            log.logError("Failed to SetFilePointer to absolute file position");
            log.logDataInt64("position", static_cast<int64_t>(position));
            return false;
        }
        return true;
    }
    if (m_stream) {
        if (std::fseek(m_stream, static_cast<long>(position), SEEK_SET) != 0) {
            log.logError("Failed to fseek to absolute file position");
            log.logDataInt64("position", static_cast<int64_t>(position));
            return false;
        }
        return true;
    }
    return false;
}

bool OrvaneHandle::setFilePointerRelative(int64_t offset, LogBase &log)
{
    if (m_handle != -1) {
        int64_t pos = 0;
        if (!platformFileSeek(m_handle, offset, 1, pos)) {
            log.logError("Failed to SetFilePointer to relative file position");
            logSystemError(&log);
            log.logDataInt64("position", offset);
            return false;
        }
        return true;
    }
    if (m_stream) {
        if (std::fseek(m_stream, static_cast<long>(offset), SEEK_CUR) != 0) {
            log.logError("Failed to fseek to relative file position");
            log.logDataInt64("position", offset);
            return false;
        }
        return true;
    }
    return false;
}

bool OrvaneHandle::setFilePointerToEnd(LogBase &log)
{
    if (m_handle != -1) {
        int64_t pos = 0;
        if (!platformFileSeek(m_handle, 0, 2, pos)) {
            log.logError("Failed to SetFilePointer to end of file.");
            logSystemError(&log);
            return false;
        }
        return true;
    }
    if (m_stream) {
        if (std::fseek(m_stream, 0, SEEK_END) != 0) {
            log.logError("Failed to fseek to end of file");
            return false;
        }
        return true;
    }
    return false;
}

bool OrvaneHandle::truncateAt(uint64_t length, LogBase &log)
{
    if (m_handle != -1) {
        int64_t pos = 0;
        if (length > static_cast<uint64_t>(INT64_MAX) ||
            !platformFileSeek(m_handle, static_cast<int64_t>(length), 0, pos)) {
            log.logError("Failed to SetFilePointer to absolute file position");
            logSystemError(&log);
            log.logDataInt64("position", static_cast<int64_t>(length));
            return false;
        }
        if (!platformFileSetEndAtPosition(m_handle)) {
            log.logError("Failed to SetEndOfFile");
            logSystemError(&log);
            log.logDataInt64("position", static_cast<int64_t>(length));
            return false;
        }
        return true;
    }
    if (m_stream) {
        // The runtime stream offers no size change of its own here.
        log.logError("Failed to truncate file");
        return false;
    }
    return false;
}

bool OrvaneHandle::readBytes(void *buf, uint32_t n, uint32_t &numRead, bool &endOfFile, LogBase &log)
{
    numRead = 0;
    endOfFile = false;
    if (!buf) {
        log.logError("NULL buf pointer.");
        return false;
    }
    unsigned char *p = static_cast<unsigned char *>(buf);
    while (n > 0) {
        uint32_t piece = n < kReadPiece ? n : kReadPiece;
        uint32_t got = 0;
        if (m_handle != -1) {
            if (!platformFileRead(m_handle, p, piece, got)) {
                if (platformFileLastError() == kSysErrHandleEof) {
                    endOfFile = true;
                } else {
                    logSystemError(&log);
                    numRead += got;
                    return false;
                }
            } else if (got == 0) {
                endOfFile = true;
            }
        } else if (m_stream) {
            got = static_cast<uint32_t>(std::fread(p, 1, piece, m_stream));
            if (got < piece) {
                if (std::ferror(m_stream)) {
                    logStreamError(log);
                    numRead += got;
                    return false;
                }
                endOfFile = true;
            }
        } else {
            log.logError("No file is open.");
            return false;
        }
        numRead += got;
        p += got;
        n -= got;
        if (endOfFile)
            break;
    }
    return true;
}

bool OrvaneHandle::writeBytes(const void *bytes, int64_t n, uint64_t *runningCount, LogBase &log)
{
    if (runningCount)
        *runningCount = 0;
    if (!isHandleOpen()) {
        log.logError("Failed to write because file is not open.");
        return false;
    }
    if (n <= 0)
        return true;
    if (!bytes) {
        log.logError("NULL buf pointer.");
        return false;
    }
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    while (n > 0) {
        uint32_t piece = static_cast<uint32_t>(n < kWritePiece ? n : kWritePiece);
        if (m_handle != -1) {
            uint32_t wrote = 0;
            if (!platformFileWrite(m_handle, p, piece, wrote) || wrote != piece) {
                LogContextExitor ctx(log, "WriteFileError");
                logSystemError(&log);
                return false;
            }
        } else {
            if (std::fwrite(p, piece, 1, m_stream) != 1) {
                log.logError("fwrite failed.");
                return false;
            }
        }
        if (runningCount)
            *runningCount += piece;
        p += piece;
        n -= piece;
    }
    return true;
}

FileAccess::FileAccess() : m_position(0) {}

FileAccess::~FileAccess() {}

bool FileAccess::openFileAccess(const char *pathUtf8, bool exclusive, LogBase &log)
{
    if (!pathUtf8 || !*pathUtf8)
        return false;
    m_file.closeHandle();
    m_position = 0;
    XString path;
    path.setFromUtf8(pathUtf8);
    int errorKind = 0;
    return m_file.openForRead(path, exclusive, errorKind, log);
}

void FileAccess::closeFileAccess()
{
    m_file.closeHandle();
    m_position = 0;
}

bool FileAccess::readAt(int64_t offset, uint32_t n, DataBuffer &out, LogBase &log)
{
    if (!m_file.isHandleOpen())
        return false;
    if (offset != m_position) {
        if (offset < 0 || !m_file.setFilePointerAbsolute(static_cast<uint64_t>(offset), log))
            return false;
        m_position = offset;
    }
    out.clear();
    if (!out.ensureBuffer(n)) {
        log.logMemoryAllocFailed(1060, static_cast<int>(n));
        return false;
    }
    unsigned char *dest = out.getData();
    uint32_t got = 0;
    bool eof = false;
    if (n > 0 && !dest) {
        log.logError("File access error: no data available.");
        return false;
    }
    if (!m_file.readBytes(dest, n, got, eof, log))
        return false;
    // The cached position moves by n even after a short read, so the next read seeks.
    m_position += n;
    if (got != n) {
        log.logError("File access error: did not read full requested amount of data.");
        return false;
    }
    out.setSize(n);
    return true;
}

uint64_t joinUint64(uint32_t low, uint32_t high) { return (static_cast<uint64_t>(high) << 32) | low; }

void splitUint64(uint64_t v, uint32_t &low, uint32_t &high)
{
    low = static_cast<uint32_t>(v);
    high = static_cast<uint32_t>(v >> 32);
}

bool exceeds32Bits(uint64_t v) { return v > 0xFFFFFFFFull; }

uint32_t clampToUint32(uint64_t v) { return exceeds32Bits(v) ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

int64_t atoi64(const char *text) { return text ? std::strtoll(text, nullptr, 10) : 0; }

bool int64ToDecimalSb(int64_t v, orvane::StringBuffer &sb)
{
    char buf[66];
    return sb.append(int64ToStringRadix(v, buf, 10));
}

char *int64ToStringRadix(int64_t v, char *buf, int radix)
{
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    if (radix < 2 || radix > 36)
        radix = 10;
    char tmp[66];
    int len = 0;
    bool negative = radix == 10 && v < 0;
    // Work in unsigned so that the most negative value has a magnitude.
    uint64_t u = negative ? (~static_cast<uint64_t>(v) + 1) : static_cast<uint64_t>(v);
    do {
        tmp[len++] = kDigits[u % static_cast<uint64_t>(radix)];
        u /= static_cast<uint64_t>(radix);
    } while (u != 0);
    int o = 0;
    if (negative)
        buf[o++] = '-';
    while (len > 0)
        buf[o++] = tmp[--len];
    buf[o] = 0;
    return buf;
}
