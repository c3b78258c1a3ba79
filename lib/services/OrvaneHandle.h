// The owner of one open file (a system descriptor or a runtime stream), with 64-bit sizes and
// positions, bounded reads and writes, and a small positioned block reader on top of it.
// Also the 64-bit integer conversions the file code shares.
#pragma once
#include <cstdint>
#include <cstdio>

#include "foundation/OrvaneObject.h"

class LogBase;
class DataBuffer;
class XString;
namespace orvane {
class StringBuffer;
}

class OrvaneHandle {
public:
    OrvaneHandle();
    virtual ~OrvaneHandle();
    OrvaneHandle(const OrvaneHandle &) = delete;
    OrvaneHandle &operator=(const OrvaneHandle &) = delete;

    static OrvaneHandle *createNew();

    void closeHandle();
    bool isHandleOpen() const;
    void takeHandle(OrvaneHandle &other);

    // Opening lives with the path helpers (FileSys.cpp): they create a handle and this one
    // takes it over.
    bool openForRead(const XString &path, bool exclusive, int &errorKind, LogBase &log);
    bool openForAppend(const XString &path, int &errorKind, LogBase &log);

    uint32_t getFileSize32(LogBase *log);
    int64_t getFileSize64(LogBase *log);
    int64_t getFilePointer(LogBase *log);
    bool setFilePointerAbsolute(uint64_t position, LogBase &log);
    bool setFilePointerRelative(int64_t offset, LogBase &log);
    bool setFilePointerToEnd(LogBase &log);
    bool truncateAt(uint64_t length, LogBase &log);

    bool readBytes(void *buf, uint32_t n, uint32_t &numRead, bool &endOfFile, LogBase &log);
    bool writeBytes(const void *bytes, int64_t n, uint64_t *runningCount, LogBase &log);

    // Adopts an open descriptor of the platform layer (the openers' use only).
    void adoptDescriptor(int fd);

    FILE *m_stream;  // owned runtime stream, may be null
    int m_handle;  // owned descriptor; -1 means none
};

class FileAccess {
public:
    FileAccess();
    virtual ~FileAccess();
    FileAccess(const FileAccess &) = delete;
    FileAccess &operator=(const FileAccess &) = delete;

    bool openFileAccess(const char *pathUtf8, bool exclusive, LogBase &log);
    void closeFileAccess();
    bool readAt(int64_t offset, uint32_t n, DataBuffer &out, LogBase &log);

    OrvaneHandle m_file;
    int64_t m_position;
};

uint64_t joinUint64(uint32_t low, uint32_t high);
void splitUint64(uint64_t v, uint32_t &low, uint32_t &high);
bool exceeds32Bits(uint64_t v);
uint32_t clampToUint32(uint64_t v);
int64_t atoi64(const char *text);
bool int64ToDecimalSb(int64_t v, orvane::StringBuffer &sb);
// buf must hold 66 characters (64 binary digits, a sign and the NUL).
char *int64ToStringRadix(int64_t v, char *buf, int radix);
