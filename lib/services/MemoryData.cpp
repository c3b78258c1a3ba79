// Memory-or-file block: in memory it hands out pointers into the block, file-backed it reads
// the requested window and keeps it for a repeated request.
#include "services/MemoryData.h"

#include "foundation/LogBase.h"

MemoryData::MemoryData()
    : m_fileBacked(false), m_ownsData(true), m_data(nullptr), m_dataLen(0), m_windowOffset(0), m_windowLen(0)
{
}

MemoryData::~MemoryData() { clearMemData(); }

const unsigned char *MemoryData::getMemData64(int64_t offset, uint32_t n, LogBase &log)
{
    if (m_fileBacked) {
        if (m_windowOffset == offset && m_windowLen >= n && m_window.getSize() >= n)
            return m_window.getData();
        if (!m_fileAccess.readAt(offset, n, m_window, log))
            return nullptr;
        m_windowOffset = offset;
        m_windowLen = n;
        return m_window.getData();
    }
    if (offset < 0 || offset >= static_cast<int64_t>(m_dataLen)) {
        log.logError("Address is beyond data length");
        log.logDataInt64("addr64", offset);
        log.logDataUint32("dataLen", m_dataLen);
        return nullptr;
    }
    if (static_cast<int64_t>(m_dataLen) - offset < static_cast<int64_t>(n)) {
        log.logError("Not enough bytes remaining to fulfill memory-data request.");
        return nullptr;
    }
    return m_data + offset;
}

bool MemoryData::setDataFromFile(const char *pathUtf8, LogBase &log)
{
    if (!m_fileAccess.openFileAccess(pathUtf8, false, log)) {
        log.logError("Failed to set MemoryData from file.");
        log.logData("filePath", pathUtf8 ? pathUtf8 : "");
        return false;
    }
    m_fileBacked = true;
    m_filePath.setString(pathUtf8);
    return true;
}

void MemoryData::clearMemData()
{
    if (m_fileBacked)
        m_fileAccess.closeFileAccess();
    if (m_ownsData)
        delete[] m_data;
    m_data = nullptr;
    m_window.clear();
    m_dataLen = 0;
    m_windowLen = 0;
    m_windowOffset = 0;
    m_fileBacked = false;
}
