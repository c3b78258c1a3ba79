// The file sink: writes through its file handle under its own lock.
#include <new>

#include "foundation/LogBase.h"
#include "services/FileSys.h"
#include "services/Output.h"

OutputFile::OutputFile(const char *pathUtf8, int mode, bool &ok, int &errorKind, LogBase &log) : m_fileBytesWritten(0)
{
    m_sinkKind = kSinkFile;
    ok = false;
    errorKind = kOpenErrNone;
    m_path.setFromUtf8(pathUtf8 ? pathUtf8 : "");
    if (mode == 1 || mode == 4) {
        bool unable = false;
        if (checkFileExists(m_path.getUtf8(), nullptr, &unable) && !deleteFileWithRetry(m_path.getUtf8(), log)) {
            errorKind = kOpenErrOther;
            return;
        }
        ok = openForReadWriteWin32(m_handle, m_path, mode == 1, errorKind, log);
        return;
    }
    ok = openForReadWriteWin32(m_handle, m_path, false, errorKind, log);
    if (ok)
        ok = m_handle.setFilePointerToEnd(log);
}

OutputFile::~OutputFile()
{
    CritSecExitor lock(this);
    m_handle.closeHandle();
}

OutputFile *OutputFile::createFileUtf8(const char *pathUtf8, LogBase &log)
{
    bool ok = false;
    int kind = 0;
    OutputFile *f = new (std::nothrow) OutputFile(pathUtf8, 1, ok, kind, log);
    if (!f) {
        log.logError("OutputFile: out of memory for new object. (1)");
        return nullptr;
    }
    if (!ok) {
        delete f;
        return nullptr;
    }
    return f;
}

OutputFile *OutputFile::openForAppendUtf8(const char *pathUtf8, LogBase &log)
{
    bool ok = false;
    int kind = 0;
    OutputFile *f = new (std::nothrow) OutputFile(pathUtf8, 2, ok, kind, log);
    if (!f) {
        log.logError("OutputFile: out of memory for new object. (2)");
        return nullptr;
    }
    if (!ok) {
        delete f;
        return nullptr;
    }
    return f;
}

bool OutputFile::outputBytes(const unsigned char *data, uint32_t n, _ovIoParams &, LogBase &log)
{
    CritSecExitor lock(this);
    uint64_t wrote = 0;
    if (!m_handle.writeBytes(data, n, &wrote, log))
        return false;
    m_fileBytesWritten += n;
    return true;
}

bool OutputFile::seekToEnd(LogBase &log) { return m_handle.setFilePointerToEnd(log); }

bool OutputFile::seekAbsolute(uint64_t position, LogBase &log)
{
    return m_handle.setFilePointerAbsolute(position, log);
}

int64_t OutputFile::getPosition()
{
    LogNull quiet;
    return m_handle.getFilePointer(&quiet);
}

bool OutputFile::resetOutput(LogBase &log)
{
    if (m_fileBytesWritten == 0)
        return true;
    m_handle.closeHandle();
    deleteFileWithRetry(m_path.getUtf8(), log);
    m_fileBytesWritten = 0;
    int kind = 0;
    return openForReadWriteWin32(m_handle, m_path, true, kind, log);
}

void OutputFile::closeFile()
{
    CritSecExitor lock(this);
    m_handle.closeHandle();
}

int64_t OutputFile::getFileSize64(LogBase &log)
{
    CritSecExitor lock(this);
    return m_handle.getFileSize64(&log);
}

bool OutputFile::truncateFile(int64_t length, LogBase &log)
{
    CritSecExitor lock(this);
    if (length < 0)
        return false;
    return m_handle.truncateAt(static_cast<uint64_t>(length), log);
}
