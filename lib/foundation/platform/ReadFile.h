// Minimal read-only file access for the byte buffer's loaders: open by UTF-8 path, 64-bit
// size, absolute positioning and reads. Stands in until the library's file handle exists.
#pragma once
#include <cstdint>
#include <string>

class PlatformReadFile {
public:
    PlatformReadFile() = default;
    ~PlatformReadFile();
    PlatformReadFile(const PlatformReadFile &) = delete;
    PlatformReadFile &operator=(const PlatformReadFile &) = delete;

    bool openForRead(const char *utf8Path);
    void close();
    bool isOpen() const { return m_file != nullptr; }
    // -1 when the size cannot be had.
    int64_t getFileSize64();
    bool setFilePointerAbsolute(int64_t offset);
    // False on a read error; a short count at end of file is not an error.
    bool readBytes(void *dest, uint32_t n, uint32_t &numRead);

private:
    void *m_file = nullptr;  // the run-time library's stream
};

// The process's current directory as UTF-8 (empty when it cannot be had).
std::string platformCurrentDirectory();
