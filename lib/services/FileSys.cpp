// Path-level file helpers over the platform file layer. On this host paths are UTF-8 with
// '/' separators: the long-path prefix, UNC forms and '\' conversion have no meaning here,
// so the "long form" is the absolute path and separators pass through unchanged.
#include "services/FileSys.h"

#include <cctype>
#include <string>

#include "foundation/AsciiChar.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "services/OrvaneHandle.h"
#include "services/SystemWrappers.h"
#include "services/platform/FilePlatform.h"

namespace {
void logSystemErrorCode(LogBase &log, int hostError) { log.logWindowsError(static_cast<uint32_t>(hostError)); }

std::string longForm(const char *path)
{
    std::string p = path ? path : "";
    if (p == "NUL")
        return p;
    std::string full;
    if (!platformFullPathName(p.c_str(), full))
        return p;
    return full;
}

int errorKindOf(uint32_t sysError)
{
    if (sysError == 0)
        return kOpenErrNone;
    if (sysError == kSysErrAccessDenied || sysError == kSysErrSharingViolation || sysError == kSysErrLockViolation)
        return kOpenErrAccess;
    if (sysError == kSysErrFileNotFound || sysError == kSysErrPathNotFound)
        return kOpenErrNotFound;
    return kOpenErrOther;
}

// Finds the last case-insensitive occurrence of needle in s.
size_t rfindNoCase(const std::string &s, const std::string &needle)
{
    if (needle.size() > s.size())
        return std::string::npos;
    for (size_t i = s.size() - needle.size() + 1; i-- > 0;)
        if (asciiStartsWithNoCase(std::string_view(s).substr(i), needle))
            return i;
    return std::string::npos;
}

std::string fileNamePart(const std::string &path)
{
    size_t bs = path.rfind('\\');
    size_t fs = path.rfind('/');
    size_t cut = std::string::npos;
    if (bs != std::string::npos && (fs == std::string::npos || bs > fs))
        cut = bs;
    else if (fs != std::string::npos)
        cut = fs;
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool dirExistsOrCreate(const std::string &dir, ExtPtrArraySb *created, LogBase &log)
{
    if (platformGetFileAttributes(dir.c_str()) != kInvalidFileAttributes)
        return true;
    XString x;
    x.setFromUtf8(dir.c_str());
    if (!createDirWin32(x, log))
        return false;
    if (created) {
        orvane::StringBuffer *sb = orvane::StringBuffer::createNew();
        if (sb) {
            sb->append(dir.c_str());
            sb->append("D");
            created->appendSb(sb);
        }
    }
    return true;
}
}  // namespace

OrvaneHandle *createFileWithRetry(const char *pathUtf8, bool read, bool write, bool exclusive, FileCreation creation,
                                  uint32_t &sysError, LogBase *log)
{
    sysError = 0;
    OrvaneHandle *h = OrvaneHandle::createNew();
    if (!h)
        return nullptr;
    int fd = platformFileOpen(pathUtf8, read, write, exclusive, creation);
    for (int retry = 0; fd < 0 && retry < 3 && platformFileLastError() == kSysErrSharingViolation; ++retry) {
        sleepMs(50);
        fd = platformFileOpen(pathUtf8, read, write, exclusive, creation);
    }
    if (fd >= 0) {
        h->adoptDescriptor(fd);
        return h;
    }
    sysError = platformFileLastError();
    int hostError = platformFileLastHostError();
    if (log) {
        log->logError("Failed to open file (3)");
        log->logData("filePath", pathUtf8 ? pathUtf8 : "");
        orvane::StringBuffer text;
        text.appendWindowsErrorText(static_cast<uint32_t>(hostError));
        log->logData("osErrorInfo", text.getString());
    }
    delete h;
    return nullptr;
}

void toLongPathForm(XString &path, XString &out, LogBase &) { out.setFromUtf8(longForm(path.getUtf8()).c_str()); }

void getFullPathFileName(XString &path, XString &out)
{
    std::string full;
    const char *p = path.getUtf8();
    if (platformFullPathName(p, full)) {
        std::string name = fileNamePart(full);
        if (!name.empty()) {
            out.setFromUtf8(name.c_str());
            return;
        }
    }
    out.setFromUtf8(fileNamePart(p).c_str());
}

bool GetAttributes(XString &path, uint32_t &attributes, uint32_t &sysError, LogBase &log)
{
    attributes = kInvalidFileAttributes;
    sysError = 0;
    if (path.isEmpty()) {
        log.logError("GetAttributes: filename is empty");
        return false;
    }
    attributes = platformGetFileAttributes(longForm(path.getUtf8()).c_str());
    if (attributes == kInvalidFileAttributes) {
        sysError = platformFileLastError();
        return false;
    }
    return true;
}

bool checkFileExists(const char *pathUtf8, LogBase *log, bool *unableToCheck)
{
    if (unableToCheck)
        *unableToCheck = false;
    if (!pathUtf8 || !*pathUtf8)
        return false;
    XString x;
    x.setFromUtf8(pathUtf8);
    uint32_t attrs = 0, err = 0;
    LogNull quiet;
    if (GetAttributes(x, attrs, err, quiet))
        return true;
    int hostError = platformFileLastHostError();
    if (log)
        logSystemErrorCode(*log, hostError);
    if (err == kSysErrFileNotFound || err == kSysErrPathNotFound || err == kSysErrNotReady || err == kSysErrBadNetPath)
        return false;
    if (unableToCheck)
        *unableToCheck = true;
    if (log) {
        log->logData("checkFileExists", pathUtf8);
        log->logDataBool("unableToCheck", true);
    }
    return true;
}

bool fileExistsX(XString &path, bool &unableToCheck, LogBase &log)
{
    unableToCheck = false;
    if (path.isEmpty())
        return false;
    return checkFileExists(path.getUtf8(), &log, &unableToCheck);
}

bool createDirWin32(XString &path, LogBase &log)
{
    std::string p = longForm(path.getUtf8());
    if (platformCreateDirectory(p.c_str()))
        return true;
    if (platformFileLastError() == kSysErrAlreadyExists)
        return true;
    int hostError = platformFileLastHostError();
    LogContextExitor ctx(log, "createDirWin32");
    logSystemErrorCode(log, hostError);
    return false;
}

bool ensureDir(const char *pathUtf8, ExtPtrArraySb *created, LogBase &log)
{
    LogContextExitor ctx(log, "ensureDir");
    std::string p = pathUtf8 ? pathUtf8 : "";
    const char *ws = " \t\r\n";
    size_t b = p.find_first_not_of(ws);
    if (b == std::string::npos)
        return true;
    p = p.substr(b, p.find_last_not_of(ws) - b + 1);
    if (p == ".")
        return true;

    bool unable = false;
    if (checkFileExists(p.c_str(), nullptr, &unable) && !unable)
        return true;
    {
        LogNull quiet;
        XString whole;
        whole.setFromUtf8(p.c_str());
        if (platformGetFileAttributes(p.c_str()) == kInvalidFileAttributes && createDirWin32(whole, quiet)) {
            if (created) {
                orvane::StringBuffer *sb = orvane::StringBuffer::createNew();
                if (sb) {
                    sb->append(p.c_str());
                    sb->append("D");
                    created->appendSb(sb);
                }
            }
            return true;
        }
    }
    // Walk the path: skip the root separators, then ensure every prefix before a separator.
    size_t i = 0;
    while (i < p.size() && p[i] == '/')
        ++i;
    bool any = false;
    for (size_t j = p.find('/', i); j != std::string::npos; j = p.find('/', j + 1)) {
        if (j == 0 || p[j - 1] == '/')
            continue;
        any = true;
        if (!dirExistsOrCreate(p.substr(0, j), created, log)) {
            log.logError("Cannot ensure directory existence (2)");
            log.logData("path", p.c_str());
            return false;
        }
    }
    if (!any) {
        log.logError("Cannot ensure directory existence (1)");
        log.logData("path", p.c_str());
        return false;
    }
    if (!dirExistsOrCreate(p, created, log)) {
        log.logError("Cannot ensure directory existence (3)");
        log.logData("path", p.c_str());
        return false;
    }
    return true;
}

bool ensureFile(const char *pathUtf8, orvane::StringBuffer &work, LogBase &log)
{
    LogContextExitor ctx(log, "ensureFile");
    if (!pathUtf8) {
        log.logError("No filePath");
        return false;
    }
    work.setString(pathUtf8);
    work.trimWhitespace();
    std::string p = work.getString();
    size_t last = p.rfind('/');
    if (last == std::string::npos || last == 0)
        return true;
    return ensureDir(p.substr(0, last).c_str(), nullptr, log);
}

bool deleteFileWin32(XString &path, LogBase &log)
{
    const char *p = path.getUtf8();
    if (platformDeleteFile(p))
        return true;
    if (platformFileLastError() == kSysErrFileNotFound)
        return true;
    logSystemErrorCode(log, platformFileLastHostError());
    log.logData("failedToDeleteFilepath", p);
    return false;
}

bool deleteFileWithRetry(const char *pathUtf8, LogBase &log)
{
    XString x;
    x.setFromUtf8(pathUtf8 ? pathUtf8 : "");
    if (deleteFileWin32(x, log))
        return true;
    if (platformFileLastError() != kSysErrAccessDenied)
        return false;
    uint32_t attrs = platformGetFileAttributes(pathUtf8);
    if (attrs == kInvalidFileAttributes || (attrs & kFileAttrReadOnly) == 0)
        return false;
    platformSetFileAttributes(pathUtf8, attrs & ~kFileAttrReadOnly);
    return deleteFileWin32(x, log);
}

bool moveFileX(XString &existingPath, XString &newPath, LogBase &log)
{
    std::string from = longForm(existingPath.getUtf8());
    std::string to = longForm(newPath.getUtf8());
    if (platformMoveFile(from.c_str(), to.c_str()))
        return true;
    logSystemErrorCode(log, platformFileLastHostError());
    return false;
}

int64_t getFileSize64(XString &path, LogBase &log, bool &ok)
{
    ok = false;
    int kind = 0;
    OrvaneHandle *h = openFileForRead(path, false, false, kind, log);
    if (!h)
        return 0;
    int64_t size = h->getFileSize64(&log);
    delete h;
    if (size < 0)
        return 0;
    ok = true;
    return size;
}

int64_t getFileSize64Utf8(const char *pathUtf8, LogBase &log, bool &ok)
{
    XString x;
    x.setFromUtf8(pathUtf8 ? pathUtf8 : "");
    return getFileSize64(x, log, ok);
}

uint32_t getFileSize32(const char *pathUtf8, LogBase &log, bool &ok)
{
    int64_t size = getFileSize64Utf8(pathUtf8, log, ok);
    return static_cast<uint32_t>(size);
}

bool getCurrentDirectory(XString &out)
{
    std::string dir;
    if (!platformGetCurrentDirectory(dir))
        return false;
    return out.setFromUtf8(dir.c_str());
}

uint32_t getFileAttributesUtf8(const char *pathUtf8) { return platformGetFileAttributes(pathUtf8); }

bool setFileAttributesUtf8(const char *pathUtf8, uint32_t attributes)
{
    return platformSetFileAttributes(pathUtf8, attributes);
}

void sanitizeWindowsFileName(orvane::StringBuffer &path, bool fixDeviceNames, LogBase *log)
{
    std::string s = path.getString();
    const std::string original = s;

    size_t colon = s.find(':');
    if (colon != std::string::npos && colon > 0) {
        // A colon within the first 8 characters is taken for a drive letter and kept.
        size_t from = colon > 7 ? colon : colon + 1;
        for (size_t i = from; i < s.size(); ++i)
            if (s[i] == ':')
                s[i] = '_';
        if (log && s != original) {
            log->logInfo(colon > 7 ? "The : character is not allowed in Windows filenames."
                                   : "The : character is not allowed in Windows filenames..");
            log->logData("filename", original.c_str());
            log->logData("modifiedFilename", s.c_str());
        }
    }

    bool prefixed = false;
    size_t qm = s.find("\\\\?");
    if (qm != std::string::npos) {
        s.replace(qm, 3, "\\\\_QM_");
        prefixed = true;
    }
    static const struct {
        char c;
        const char *msg;
    } kRefused[] = {
        {'|', "The | character is not allowed in Windows filenames."},
        {'?', "The ? character is not allowed in Windows filenames."},
        {'*', "The asterisk character is not allowed in Windows filenames."},
        {'<', "The open-angle-bracket character is not allowed in Windows filenames."},
        {'>', "The close-angle-bracket character is not allowed in Windows filenames."},
        {'"', "The double-quote character is not allowed in Windows filenames."},
    };
    for (const auto &r : kRefused) {
        if (s.find(r.c) == std::string::npos)
            continue;
        for (char &ch : s)
            if (ch == r.c)
                ch = '_';
        if (log) {
            log->logInfo(r.msg);
            log->logData("filename", original.c_str());
        }
    }
    if (prefixed) {
        size_t at = s.find("\\\\_QM_");
        if (at != std::string::npos)
            s.replace(at, 6, "\\\\?");
    }

    std::string noCrLf;
    for (char ch : s)
        if (ch != '\r' && ch != '\n')
            noCrLf += ch;
    s.swap(noCrLf);

    if (fixDeviceNames) {
        std::string name = fileNamePart(s);
        static const char *kDevices[] = {"con.", "clock$.", "prn.", "aux.", "nul."};
        std::string matched;
        for (const char *d : kDevices)
            if (asciiStartsWithNoCase(name, d))
                matched = name.substr(0, std::string(d).size());
        if (matched.empty() && name.size() >= 5 &&
            (asciiStartsWithNoCase(name, "com") || asciiStartsWithNoCase(name, "lpt")) &&
            std::isdigit(static_cast<unsigned char>(name[3])) && name[4] == '.')
            matched = name.substr(0, 5);
        if (!matched.empty()) {
            size_t at = std::string::npos;
            if (s.find('/') != std::string::npos) {
                at = rfindNoCase(s, "/" + matched);
                if (at != std::string::npos)
                    ++at;
            } else if (s.find('\\') != std::string::npos) {
                at = rfindNoCase(s, "\\" + matched);
                if (at != std::string::npos)
                    ++at;
            } else {
                at = rfindNoCase(s, matched);
            }
            if (at != std::string::npos)
                s.insert(at, "_");
        }
    }
    if (s != path.getString())
        path.setString(s.c_str());
}

OrvaneHandle *openFileWin32(XString &path, bool read, bool write, bool exclusive, bool seekToEnd, bool sanitize,
                            int &errorKind, LogBase &log)
{
    errorKind = kOpenErrNone;
    orvane::StringBuffer local(path.getUtf8());
    if (sanitize)
        sanitizeWindowsFileName(local, write, nullptr);
    if (local.length() == 0) {
        log.logError("openFileWin32: file path is empty.");
        errorKind = kOpenErrOther;
        return nullptr;
    }
    FileCreation creation = (read && write) ? FileCreation::OpenAlways
                            : read          ? FileCreation::OpenExisting
                                            : FileCreation::CreateAlways;
    std::string full = longForm(local.getString());
    uint32_t sysError = 0;
    LogNull quiet;
    OrvaneHandle *h = createFileWithRetry(full.c_str(), read, write, exclusive, creation, sysError, &quiet);
    int hostError = platformFileLastHostError();
    if (!h) {
        uint32_t attrs = platformGetFileAttributes(full.c_str());
        if (attrs != kInvalidFileAttributes && (attrs & kFileAttrReadOnly) && !(attrs & kFileAttrDirectory)) {
            platformSetFileAttributes(full.c_str(), attrs & ~kFileAttrReadOnly);
            h = createFileWithRetry(full.c_str(), read, write, exclusive, creation, sysError, &quiet);
            hostError = platformFileLastHostError();
        }
    }
    if (h) {
        if (seekToEnd)
            h->setFilePointerToEnd(log);
        return h;
    }
    orvane::StringBuffer text;
    text.appendWindowsErrorText(static_cast<uint32_t>(hostError));
    log.logData("windowsError", text.getString());
    log.logData("localWindowsFilePath", local.getString());
    errorKind = errorKindOf(sysError);
    return nullptr;
}

OrvaneHandle *openFileForRead(XString &path, bool exclusive, bool sanitize, int &errorKind, LogBase &log)
{
    return openFileWin32(path, true, false, exclusive, false, sanitize, errorKind, log);
}

bool OrvaneHandle::openForRead(const XString &path, bool exclusive, int &errorKind, LogBase &log)
{
    XString p;
    p.setFromUtf8(const_cast<XString &>(path).getUtf8());
    OrvaneHandle *h = openFileForRead(p, exclusive, true, errorKind, log);
    if (!h)
        return false;
    takeHandle(*h);
    delete h;
    return true;
}

bool OrvaneHandle::openForAppend(const XString &path, int &errorKind, LogBase &log)
{
    XString p;
    p.setFromUtf8(const_cast<XString &>(path).getUtf8());
    OrvaneHandle *h = openFileWin32(p, true, true, false, true, true, errorKind, log);
    if (!h)
        return false;
    takeHandle(*h);
    delete h;
    return true;
}

bool openForReadWriteWin32(OrvaneHandle &handle, XString &path, bool exclusive, int &errorKind, LogBase &log)
{
    LogContextExitor ctx(log, "openForReadWriteWin32");
    OrvaneHandle *h = openFileWin32(path, true, true, exclusive, false, true, errorKind, log);
    if (!h && errorKind == kOpenErrAccess) {
        log.logInfo("Retry after access was denied...");
        sleepMs(25);
        h = openFileWin32(path, true, true, exclusive, false, true, errorKind, log);
    }
    if (!h)
        return false;
    handle.takeHandle(*h);
    delete h;
    return true;
}

bool appendBytesToFile(XString &path, const unsigned char *bytes, uint32_t length, LogBase &log)
{
    if (!bytes || length == 0)
        return true;
    OrvaneHandle h;
    int kind = 0;
    if (!openForReadWriteWin32(h, path, false, kind, log))
        return false;
    if (!h.setFilePointerToEnd(log))
        return false;
    uint64_t wrote = 0;
    if (!h.writeBytes(bytes, length, &wrote, log) || wrote != length) {
        log.logData("filename", path.getUtf8());
        log.logError("Failed to write complete file (2)");
        return false;
    }
    return true;
}

bool writeEntireFileX(XString &path, const unsigned char *bytes, uint32_t length, LogBase &log)
{
    if (path.isEmpty())
        return false;
    int kind = 0;
    OrvaneHandle *h = openFileWin32(path, false, true, false, false, true, kind, log);
    if (!h) {
        log.logData("filename", path.getUtf8());
        log.logError("Failed to write complete file (7)");
        return false;
    }
    bool ok = true;
    if (bytes && length) {
        uint64_t wrote = 0;
        if (!h->writeBytes(bytes, length, &wrote, log) || wrote != length) {
            log.logData("filename", path.getUtf8());
            log.logError("Failed to write complete file (1)");
            ok = false;
        }
    }
    delete h;
    return ok;
}

bool writeEntireFileUtf8(const char *pathUtf8, const unsigned char *bytes, uint32_t length, LogBase &log)
{
    XString x;
    x.setFromUtf8(pathUtf8 ? pathUtf8 : "");
    return writeEntireFileX(x, bytes, length, log);
}

bool writeFileWithHeader(XString &path, const unsigned char *header, uint32_t headerLength, const unsigned char *data,
                         uint32_t dataLength, LogBase &log)
{
    int kind = 0;
    OrvaneHandle *h = openFileWin32(path, false, true, false, false, true, kind, log);
    if (!h)
        return false;
    bool ok = true;
    uint64_t wrote = 0;
    if (header && headerLength && !h->writeBytes(header, headerLength, &wrote, log)) {
        log.logError("Failed to write header");
        ok = false;
    }
    if (ok && data && dataLength && !h->writeBytes(data, dataLength, &wrote, log)) {
        log.logError("Failed to write file data after header.");
        ok = false;
    }
    delete h;
    return ok;
}
