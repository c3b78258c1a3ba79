// The host's file system behind the narrow interface the file handle and the path helpers
// need: descriptors, positioned I/O, attributes, directories, deletion and renames. Failures
// are reported in the system error numbers the callers test (2 not found, 3 path not found,
// 5 access denied, 32 sharing violation, 183 already exists ...), mapped from the host's own.
//
// Paths here are UTF-8 with '/' separators; there is no long-path prefix, no UNC form and no
// '\' conversion on this host, so the callers hand paths through as they are.
#pragma once
#include <cstdint>
#include <string>

// Attribute bits as the callers know them.
constexpr uint32_t kFileAttrReadOnly = 0x1;
constexpr uint32_t kFileAttrDirectory = 0x10;
constexpr uint32_t kFileAttrNormal = 0x80;
constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFF;

// System error numbers used by the callers; the values are the ones callers log and compare.
enum SystemErrorNumber : uint32_t {
    kSysErrFileNotFound = 2,
    kSysErrPathNotFound = 3,
    kSysErrAccessDenied = 5,
    kSysErrInvalidHandle = 6,
    kSysErrNotReady = 21,
    kSysErrSharingViolation = 32,
    kSysErrLockViolation = 33,
    kSysErrHandleEof = 38,
    kSysErrBadNetPath = 53,
    kSysErrDiskFull = 112,
    kSysErrAlreadyExists = 183,
};

// The calling thread's last file error of this layer: the mapped number and the host's own
// (the latter gives the message text).
uint32_t platformFileLastError();
int platformFileLastHostError();
// Maps a host error number to the numbering above (31, "general failure", when unknown).
uint32_t platformMapHostError(int hostError);

enum class FileCreation { OpenExisting, CreateAlways, OpenAlways };

// Opens a file; -1 on failure. A shared open takes a shared lock and an exclusive open an
// exclusive one, so an exclusive holder makes other opens fail with a sharing violation.
// Directories are refused with access denied.
int platformFileOpen(const char *path, bool read, bool write, bool exclusive, FileCreation creation);
void platformFileClose(int fd);
bool platformFileRead(int fd, void *buf, uint32_t n, uint32_t &numRead);
bool platformFileWrite(int fd, const void *buf, uint32_t n, uint32_t &numWritten);
// whence: 0 from the start, 1 from the current position, 2 from the end.
bool platformFileSeek(int fd, int64_t offset, int whence, int64_t &newPosition);
bool platformFileSize(int fd, int64_t &size);
// Sets the end of the file at the current position.
bool platformFileSetEndAtPosition(int fd);

uint32_t platformGetFileAttributes(const char *path);
bool platformSetFileAttributes(const char *path, uint32_t attributes);
bool platformCreateDirectory(const char *path);
bool platformDeleteFile(const char *path);
// Fails with 183 when the new path exists.
bool platformMoveFile(const char *from, const char *to);
// The absolute form of a path, with "." and ".." folded; false when the current directory
// cannot be had.
bool platformFullPathName(const char *path, std::string &out);
bool platformGetCurrentDirectory(std::string &out);
