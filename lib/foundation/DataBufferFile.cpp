// DataBuffer's file loaders: whole file, a chunk at a 64-bit offset, and a file that starts
// with a length-prefixed header. Failures are logged with their values and return false.
#include <new>
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/PlainString.h"
#include "foundation/XString.h"
#include "services/FileSys.h"
#include "services/OrvaneHandle.h"

// The loaders report a file that cannot be opened in their own words, so the opener's
// details stay out of the caller's log.
static bool openQuietly(OrvaneHandle &file, XString &path)
{
    LogNull quiet;
    int errorKind = kOpenErrNone;
    return file.openForRead(path, false, errorKind, quiet);
}

// A zeroed block of size + pad bytes for a loader to read into; null when it cannot be had.
static unsigned char *zeroedBlock(uint32_t size, uint32_t pad)
{
    unsigned char *block = size <= 0xFFFFFFFFu - pad ? allocBytes(size + pad) : nullptr;
    if (block != nullptr)
        std::memset(block, 0, (size_t)size + pad);
    return block;
}

bool DataBuffer::loadFile(const char *utf8Path, LogBase *log)
{
    LogNull silent;
    XString path;
    path.appendUtf8(utf8Path);
    return loadFileX(path, log ? *log : silent);
}

bool DataBuffer::loadFileX(XString &path, LogBase &lg)
{
    LogContextExitor ctx(lg, "loadFileX");
    if (!checkValidity())
        return false;
    clearAndFree();  // a loader never leaves borrowed memory behind

    OrvaneHandle file;
    if (!openQuietly(file, path)) {
        lg.logError("Failed to open for read.");
        return false;
    }
    int64_t fileSize = file.getFileSize64(&lg);
    if (fileSize < 0) {
        lg.logError("Failed to get file size.");
        return false;
    }
    if (fileSize == 0)
        return true;
    if (fileSize > 0xFFFFFFFFll) {
        lg.logError("Out of memory for data buffer");
        lg.logDataInt64("fileSize", fileSize);
        return false;
    }
    uint32_t size = (uint32_t)fileSize;
    unsigned char *block = zeroedBlock(size, 32);
    if (block == nullptr) {
        lg.logError("Out of memory");
        lg.logDataUint32("fileSize", size);
        return false;
    }
    takeDataWithCapacity(block, size, size + 32);

    uint32_t numRead = 0;
    bool endOfFile = false;
    if (!file.readBytes(block, size, numRead, endOfFile, lg)) {
        lg.logDataX("path", path);
        XString currentDir;
        getCurrentDirectory(currentDir);
        lg.logDataX("current_dir", currentDir);
        return false;
    }
    if (numRead != size) {
        lg.logDataUint32("fileSize", size);
        lg.logDataInt("numBytesRead", (int32_t)numRead);
        lg.logError("Failed to read the entire file (2)");
        return false;
    }
    return true;
}

bool DataBuffer::loadFileChunk(const char *utf8Path, int64_t offset, uint32_t n, LogBase &log)
{
    LogContextExitor ctx(log, "loadFileChunk");
    if (utf8Path == nullptr || offset < 0 || n == 0)
        return false;
    if (!checkValidity())
        return false;
    clearAndFree();

    XString path;
    path.appendUtf8(utf8Path);
    OrvaneHandle file;
    if (!openQuietly(file, path)) {
        log.logError("Failed to open for read.");
        return false;
    }
    int64_t fileSize = file.getFileSize64(&log);
    if (fileSize < 0 || offset >= fileSize)
        return false;
    int64_t rest = fileSize - offset;
    uint32_t m = rest < (int64_t)n ? (uint32_t)rest : n;
    unsigned char *block = allocBytes(m);
    if (block == nullptr)
        return false;
    uint32_t numRead = 0;
    bool endOfFile = false;
    bool ok = (offset == 0 || file.setFilePointerAbsolute((uint64_t)offset, log)) &&
              file.readBytes(block, m, numRead, endOfFile, log) && numRead == m;
    if (!ok) {
        deleteBytes(block);
        return false;
    }
    takeData(block, m);
    return true;
}

bool DataBuffer::loadFileWithHeader(const char *utf8Path, DataBuffer &header, uint32_t maxHeaderLen, LogBase *log)
{
    LogNull silent;
    LogBase &lg = log ? *log : silent;
    if (!checkValidity())
        return false;
    clearAndFree();

    XString path;
    path.appendUtf8(utf8Path);
    OrvaneHandle file;
    if (!openQuietly(file, path))
        return false;
    // The 64-bit size, so that a file past 4 GiB is refused rather than read by its low half.
    int64_t size64 = file.getFileSize64(&lg);
    if (size64 < 0 || size64 > 0xFFFFFFFFll)
        return false;
    uint32_t fileSize = (uint32_t)size64;
    if (fileSize < 4) {
        lg.logError("File is empty or too small");
        return false;
    }
    unsigned char lenBytes[4];
    uint32_t numRead = 0;
    bool endOfFile = false;
    if (!file.readBytes(lenBytes, 4, numRead, endOfFile, lg) || numRead != 4)
        return false;
    uint32_t h = loadUint32(lenBytes, true);
    if (h <= 4 || h > maxHeaderLen) {
        lg.logError("Invalid header size");
        lg.logData("path", utf8Path);
        return false;
    }

    ByteArrayOwner headerBytes(allocBytes(h - 4));
    if (headerBytes.m_bytes == nullptr) {
        lg.logError("Out of memory for header.");
        return false;
    }
    if (!file.readBytes(headerBytes.m_bytes, h - 4, numRead, endOfFile, lg)) {
        lg.logData("path", utf8Path);
        return false;
    }
    if (numRead != h - 4) {
        lg.logError("Failed to read the entire header");
        lg.logData("path", utf8Path);
        return false;
    }
    header.clear();
    header.append(headerBytes.m_bytes, h - 4);

    // h <= fileSize here: the whole header was read from the file.
    uint32_t bodySize = fileSize - h;
    unsigned char *block = zeroedBlock(bodySize, 4);
    if (block == nullptr) {
        lg.logError("Out of memory reading file after header");
        return false;
    }
    takeDataWithCapacity(block, bodySize, bodySize + 4);
    if (bodySize == 0)
        return true;
    if (!file.readBytes(block, bodySize, numRead, endOfFile, lg)) {
        lg.logData("path", utf8Path);
        return false;
    }
    if (numRead != bodySize) {
        lg.logError("Failed to read the entire file (1)");
        return false;
    }
    return true;
}
