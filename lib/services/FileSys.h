// Path-level file helpers: existence and attributes, directory chains, deletion and moves,
// the one file opener (with retries and the read-only repair), file-name sanitising and
// whole-file writes. Every path reaches the platform layer through here.
#pragma once
#include <cstdint>

class LogBase;
class XString;
class OrvaneHandle;
class ExtPtrArraySb;
namespace orvane {
class StringBuffer;
}
enum class FileCreation;

// Open error kinds reported by every open.
constexpr int kOpenErrNone = 0;
constexpr int kOpenErrAccess = 1;  // access denied, sharing or lock violation
constexpr int kOpenErrNotFound = 2;  // file or path not found
constexpr int kOpenErrOther = 3;

// Opens through the platform layer, retrying (3 times, 50 ms apart) while another holder
// has the file locked. On failure logs "Failed to open file (3)", "filePath", "osErrorInfo".
OrvaneHandle *createFileWithRetry(const char *pathUtf8, bool read, bool write, bool exclusive, FileCreation creation,
                                  uint32_t &sysError, LogBase *log);

// The absolute form of a path ("NUL" and paths that cannot be resolved stay as they are).
void toLongPathForm(XString &path, XString &out, LogBase &log);
// The file-name part of a path.
void getFullPathFileName(XString &path, XString &out);
bool GetAttributes(XString &path, uint32_t &attributes, uint32_t &sysError, LogBase &log);
bool checkFileExists(const char *pathUtf8, LogBase *log, bool *unableToCheck);
bool fileExistsX(XString &path, bool &unableToCheck, LogBase &log);
bool createDirWin32(XString &path, LogBase &log);
bool ensureDir(const char *pathUtf8, ExtPtrArraySb *created, LogBase &log);
bool ensureFile(const char *pathUtf8, orvane::StringBuffer &work, LogBase &log);
bool deleteFileWin32(XString &path, LogBase &log);
bool deleteFileWithRetry(const char *pathUtf8, LogBase &log);
bool moveFileX(XString &existingPath, XString &newPath, LogBase &log);
uint32_t getFileSize32(const char *pathUtf8, LogBase &log, bool &ok);
int64_t getFileSize64Utf8(const char *pathUtf8, LogBase &log, bool &ok);
int64_t getFileSize64(XString &path, LogBase &log, bool &ok);
bool getCurrentDirectory(XString &out);
uint32_t getFileAttributesUtf8(const char *pathUtf8);
bool setFileAttributesUtf8(const char *pathUtf8, uint32_t attributes);

// Rewrites characters and device names that the Windows file API refuses (see FileSys.cpp).
void sanitizeWindowsFileName(orvane::StringBuffer &path, bool fixDeviceNames, LogBase *log);

OrvaneHandle *openFileWin32(XString &path, bool read, bool write, bool exclusive, bool seekToEnd, bool sanitize,
                            int &errorKind, LogBase &log);
OrvaneHandle *openFileForRead(XString &path, bool exclusive, bool sanitize, int &errorKind, LogBase &log);
bool openForReadWriteWin32(OrvaneHandle &handle, XString &path, bool exclusive, int &errorKind, LogBase &log);

bool appendBytesToFile(XString &path, const unsigned char *bytes, uint32_t length, LogBase &log);
bool writeEntireFileX(XString &path, const unsigned char *bytes, uint32_t length, LogBase &log);
bool writeEntireFileUtf8(const char *pathUtf8, const unsigned char *bytes, uint32_t length, LogBase &log);
bool writeFileWithHeader(XString &path, const unsigned char *header, uint32_t headerLength, const unsigned char *data,
                         uint32_t dataLength, LogBase &log);
