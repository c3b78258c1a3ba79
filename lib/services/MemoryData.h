// A block of bytes that lives in memory or is read from a file one window at a time.
#pragma once
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"
#include "services/OrvaneHandle.h"

class LogBase;

class MemoryData : public OrvaneObject {
public:
    MemoryData();
    ~MemoryData() override;

    // Pointer to n bytes at offset, or null.
    const unsigned char *getMemData64(int64_t offset, uint32_t n, LogBase &log);
    bool setDataFromFile(const char *pathUtf8, LogBase &log);
    void clearMemData();

    bool m_fileBacked;
    bool m_ownsData;
    unsigned char *m_data;  // freed with delete[] when owned
    uint32_t m_dataLen;
    int64_t m_windowOffset;
    uint32_t m_windowLen;
    DataBuffer m_window;
    orvane::StringBuffer m_filePath;
    FileAccess m_fileAccess;
};
