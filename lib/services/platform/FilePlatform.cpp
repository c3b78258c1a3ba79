// POSIX implementation of the file layer: open/read/write/lseek/ftruncate/stat/mkdir/unlink/
// rename, with host errors mapped to the numbering the callers test.
#include "services/platform/FilePlatform.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
thread_local uint32_t t_lastError = 0;
thread_local int t_lastHostError = 0;

bool fail(int hostError)
{
    t_lastHostError = hostError;
    t_lastError = platformMapHostError(hostError);
    errno = hostError;
    return false;
}

bool failMapped(uint32_t code, int hostError)
{
    t_lastHostError = hostError;
    t_lastError = code;
    errno = hostError;
    return false;
}

void succeed()
{
    t_lastError = 0;
    t_lastHostError = 0;
}
}  // namespace

uint32_t platformFileLastError() { return t_lastError; }
int platformFileLastHostError() { return t_lastHostError; }

uint32_t platformMapHostError(int e)
{
    switch (e) {
    case 0: return 0;
    case ENOENT: return kSysErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kSysErrPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: return kSysErrAccessDenied;
    case EBADF: return kSysErrInvalidHandle;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return kSysErrNotReady;
    case EWOULDBLOCK: return kSysErrSharingViolation;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENETDOWN: return kSysErrBadNetPath;
    case ENOSPC:
    case EDQUOT: return kSysErrDiskFull;
    case EEXIST:
    case ENOTEMPTY: return kSysErrAlreadyExists;
    case EINVAL: return 87;
    case ENOMEM: return 8;
    case EMFILE:
    case ENFILE: return 4;
    default: return 31;
    }
}

int platformFileOpen(const char *path, bool read, bool write, bool exclusive, FileCreation creation)
{
    if (!path || !*path || (!read && !write)) {
        fail(EINVAL);
        return -1;
    }
    int flags = (read && write) ? O_RDWR : (write ? O_WRONLY : O_RDONLY);
    flags |= O_CLOEXEC;
    if (creation == FileCreation::OpenAlways)
        flags |= O_CREAT;
    // Truncation waits until the lock is held, so a refused open leaves the file intact.
    if (creation == FileCreation::CreateAlways)
        flags |= O_CREAT;
    int fd = ::open(path, flags, 0666);
    if (fd < 0) {
        fail(errno);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        fail(e);
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        failMapped(kSysErrAccessDenied, EISDIR);
        return -1;
    }
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        int e = errno;
        ::close(fd);
        fail(e);
        return -1;
    }
    if (creation == FileCreation::CreateAlways && ::ftruncate(fd, 0) != 0) {
        int e = errno;
        ::close(fd);
        fail(e);
        return -1;
    }
    succeed();
    return fd;
}

void platformFileClose(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

bool platformFileRead(int fd, void *buf, uint32_t n, uint32_t &numRead)
{
    numRead = 0;
    for (;;) {
        ssize_t r = ::read(fd, buf, n);
        if (r >= 0) {
            numRead = static_cast<uint32_t>(r);
            succeed();
            return true;
        }
        if (errno != EINTR)
            return fail(errno);
    }
}

bool platformFileWrite(int fd, const void *buf, uint32_t n, uint32_t &numWritten)
{
    numWritten = 0;
    const unsigned char *p = static_cast<const unsigned char *>(buf);
    // A single host write may take fewer bytes than asked; loop until all or an error.
    while (numWritten < n) {
        ssize_t w = ::write(fd, p + numWritten, n - numWritten);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (w == 0)
            return fail(ENOSPC);
        numWritten += static_cast<uint32_t>(w);
    }
    succeed();
    return true;
}

bool platformFileSeek(int fd, int64_t offset, int whence, int64_t &newPosition)
{
    int w = whence == 0 ? SEEK_SET : (whence == 1 ? SEEK_CUR : SEEK_END);
    off_t r = ::lseek(fd, static_cast<off_t>(offset), w);
    if (r < 0)
        return fail(errno);
    newPosition = static_cast<int64_t>(r);
    succeed();
    return true;
}

bool platformFileSize(int fd, int64_t &size)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    size = static_cast<int64_t>(st.st_size);
    succeed();
    return true;
}

bool platformFileSetEndAtPosition(int fd)
{
    off_t pos = ::lseek(fd, 0, SEEK_CUR);
    if (pos < 0)
        return fail(errno);
    if (::ftruncate(fd, pos) != 0)
        return fail(errno);
    succeed();
    return true;
}

uint32_t platformGetFileAttributes(const char *path)
{
    struct stat st;
    if (!path || ::stat(path, &st) != 0) {
        fail(path ? errno : EINVAL);
        return kInvalidFileAttributes;
    }
    succeed();
    uint32_t attrs = 0;
    if (S_ISDIR(st.st_mode))
        attrs |= kFileAttrDirectory;
    // No write permission for anyone is this host's read-only attribute.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        attrs |= kFileAttrReadOnly;
    return attrs ? attrs : kFileAttrNormal;
}

bool platformSetFileAttributes(const char *path, uint32_t attributes)
{
    struct stat st;
    if (!path || ::stat(path, &st) != 0)
        return fail(path ? errno : EINVAL);
    mode_t mode = st.st_mode & 07777;
    if (attributes & kFileAttrReadOnly)
        mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
    else if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        mode |= S_IWUSR;
    if (::chmod(path, mode) != 0)
        return fail(errno);
    succeed();
    return true;
}

bool platformCreateDirectory(const char *path)
{
    if (!path || ::mkdir(path, 0777) != 0)
        return fail(path ? errno : EINVAL);
    succeed();
    return true;
}

bool platformDeleteFile(const char *path)
{
    struct stat st;
    if (path && ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode))
        return failMapped(kSysErrAccessDenied, EISDIR);
    if (!path || ::unlink(path) != 0)
        return fail(path ? errno : EINVAL);
    succeed();
    return true;
}

bool platformMoveFile(const char *from, const char *to)
{
    struct stat st;
    if (!from || !to)
        return fail(EINVAL);
    if (::lstat(to, &st) == 0)
        return fail(EEXIST);
    if (::rename(from, to) != 0)
        return fail(errno);
    succeed();
    return true;
}

bool platformGetCurrentDirectory(std::string &out)
{
    std::vector<char> buf(4096);
    if (!::getcwd(buf.data(), buf.size()))
        return fail(errno);
    out.assign(buf.data());
    succeed();
    return true;
}

bool platformFullPathName(const char *path, std::string &out)
{
    if (!path || !*path)
        return fail(EINVAL);
    std::string full;
    if (path[0] != '/') {
        if (!platformGetCurrentDirectory(full))
            return false;
        full += '/';
    }
    full += path;
    // Fold ".", ".." and repeated separators lexically, as a full-path query does.
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= full.size()) {
        size_t j = full.find('/', i);
        if (j == std::string::npos)
            j = full.size();
        std::string seg = full.substr(i, j - i);
        if (seg == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        i = j + 1;
    }
    out.clear();
    for (const std::string &p : parts) {
        out += '/';
        out += p;
    }
    if (out.empty())
        out = "/";
    else if (full.back() == '/')
        out += '/';
    succeed();
    return true;
}
