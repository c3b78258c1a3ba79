// Read-only file access over the standard library's streams.
#include "foundation/platform/ReadFile.h"
#include <cstdio>
#include <filesystem>
#include <system_error>

PlatformReadFile::~PlatformReadFile()
{
    close();
}

bool PlatformReadFile::openForRead(const char *utf8Path)
{
    close();
    if (utf8Path == nullptr || *utf8Path == 0)
        return false;
    std::error_code ec;
    // Opening a folder succeeds on some systems; refuse it as the host's file API would.
    if (std::filesystem::is_directory(utf8Path, ec))
        return false;
    m_file = std::fopen(utf8Path, "rb");
    return m_file != nullptr;
}

void PlatformReadFile::close()
{
    if (m_file)
        std::fclose(static_cast<std::FILE *>(m_file));
    m_file = nullptr;
}

int64_t PlatformReadFile::getFileSize64()
{
    std::FILE *f = static_cast<std::FILE *>(m_file);
    if (f == nullptr)
        return -1;
    long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    long end = std::ftell(f);
    if (std::fseek(f, here, SEEK_SET) != 0)
        return -1;
    return end < 0 ? -1 : (int64_t)end;
}

bool PlatformReadFile::setFilePointerAbsolute(int64_t offset)
{
    std::FILE *f = static_cast<std::FILE *>(m_file);
    static_assert(sizeof(long) >= 8, "64-bit file offsets need a 64-bit long");
    return f != nullptr && offset >= 0 && std::fseek(f, (long)offset, SEEK_SET) == 0;
}

bool PlatformReadFile::readBytes(void *dest, uint32_t n, uint32_t &numRead)
{
    numRead = 0;
    std::FILE *f = static_cast<std::FILE *>(m_file);
    if (f == nullptr || (dest == nullptr && n != 0))
        return false;
    size_t got = n ? std::fread(dest, 1, n, f) : 0;
    numRead = (uint32_t)got;
    return !std::ferror(f);
}

std::string platformCurrentDirectory()
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::current_path(ec);
    return ec ? std::string() : p.string();
}
