// The logging interface's base bodies, the suppress stack, the typed writers (which format a
// value and hand it to logData), LogNull and the scoped context holder.
#include "foundation/LogBase.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "crypto/hash/HashRegistry.h"
#include "doc/json/ClsJsonObject.h"
#include "foundation/ClsBase.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "foundation/platform/SystemClock.h"
#include "foundation/platform/SystemError.h"
#include "text/ContentCoding.h"

std::atomic<bool> g_hostLittleEndian{std::endian::native == std::endian::little};
std::atomic<bool> g_hostBigEndian{false};
std::atomic<bool> g_logExtraDetailDefault{false};
std::atomic<bool> g_logMimeDetailDefault{false};
std::atomic<bool> g_logMimeFieldDetailDefault{false};

namespace {

bool hostIsLittleEndian()
{
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

constexpr uint32_t kElapsedLimitMs = 900000000;

}  // namespace

// ---------------------------------------------------------------- profiling

_ovPerfProfile::_ovPerfProfile()
{
    for (int i = 0; i < kSlots; ++i) {
        m_start[i] = 0;
        m_total[i] = 0;
        m_count[i] = 0;
    }
}

void addPerfCounterTime(_ovPerfProfile *profile, int index)
{
    if (!profile || !profile->isValidObject() || index < 0 || index >= _ovPerfProfile::kSlots)
        return;
    const int64_t now = platformPerfCounter();
    if (profile->m_start[index] < now) {
        profile->m_total[index] += now - profile->m_start[index];
        profile->m_count[index] += 1;
    }
}

// ---------------------------------------------------------------- LogBase

LogBase::LogBase()
{
    m_extraDetail = g_logExtraDetailDefault.load(std::memory_order_relaxed);
    m_mimeDetail = g_logMimeDetailDefault.load(std::memory_order_relaxed);
    m_mimeFieldDetail = g_logMimeFieldDetailDefault.load(std::memory_order_relaxed);

    const bool little = hostIsLittleEndian();
    g_hostLittleEndian.store(little, std::memory_order_relaxed);
    if (!little)
        g_hostBigEndian.store(true, std::memory_order_relaxed);
}

LogBase::~LogBase()
{
    OrvaneObject::deleteObject(m_profile);
    m_profile = nullptr;
    releaseLastJson();
}

// ---------------------------------------------------------------- last-JSON record

namespace {

ClsJsonObject *lastJsonObject(ClsJsonObject *&held)
{
    if (held == nullptr)
        held = ClsJsonObject::createNew();
    return held;
}

}  // namespace

void LogBase::lastJsonStr(orvane::StringBuffer &path, const char *name, const char *value)
{
    ClsJsonObject *json = lastJsonObject(m_lastJson);
    if (json == nullptr)
        return;
    const uint32_t before = path.length();
    path.appendChar('.');
    path.append(name);
    LogNull quiet;
    json->updateString(path.getString(), value, quiet);
    path.truncateTo(before);
}

void LogBase::lastJsonInt(orvane::StringBuffer &path, const char *name, int32_t value)
{
    ClsJsonObject *json = lastJsonObject(m_lastJson);
    if (json == nullptr)
        return;
    const uint32_t before = path.length();
    path.appendChar('.');
    path.append(name);
    LogNull quiet;
    json->updateInt(path.getString(), value, quiet);
    path.truncateTo(before);
}

void LogBase::lastJsonStrAt(const char *fullPath, const char *value)
{
    ClsJsonObject *json = lastJsonObject(m_lastJson);
    if (json == nullptr)
        return;
    LogNull quiet;
    json->updateString(fullPath, value, quiet);
}

void LogBase::releaseLastJson()
{
    if (m_lastJson)
        m_lastJson->decRefCount();
    m_lastJson = nullptr;
}

void LogBase::getLogXml(orvane::StringBuffer &) {}
void LogBase::getLogHtml(orvane::StringBuffer &) {}
void LogBase::getLogText(orvane::StringBuffer &) {}
bool LogBase::saveLogXml(const char *) { return true; }
bool LogBase::logError(const char *) { return true; }
bool LogBase::logInfo(const char *) { return true; }
bool LogBase::logRawText(const char *) { return true; }
bool LogBase::clearLog() { return true; }
bool LogBase::enterContext(const char *) { return true; }
bool LogBase::leaveContext() { return true; }
bool LogBase::logData(const char *, const char *) { return true; }
bool LogBase::debugLogLine(const char *) { return true; }
bool LogBase::debugLogData(const char *, const char *) { return true; }
bool LogBase::debugLogDataInt(const char *, int) { return true; }

void LogBase::pushSuppress(bool value)
{
    if (m_suppressDepth >= kMaxSuppressDepth)
        return;
    m_suppressStack[m_suppressDepth++] = m_suppress ? 1 : 0;
    m_suppress = value;
}

void LogBase::popSuppress()
{
    if (m_suppressDepth == 0)
        return;
    m_suppress = m_suppressStack[--m_suppressDepth] != 0;
}

// ---------------------------------------------------------------- typed writers

void LogBase::logBracketed(const char *name, const char *text)
{
    if (m_suppress)
        return;
    orvane::StringBuffer v;
    v.appendChar('[');
    v.append(text);
    v.appendChar(']');
    logData(name, v.getString());
}

void LogBase::logDataAnsi(const char *name, const char *ansiText)
{
    if (m_suppress)
        return;
    XString text;
    text.appendAnsi(ansiText);
    logData(name, text.getUtf8());
}

void LogBase::logDataBool(const char *name, bool value)
{
    if (m_suppress)
        return;
    logData(name, value ? "True" : "False");
}

void LogBase::logHex(const char *name, const void *bytes, uint32_t n)
{
    if (m_suppress)
        return;
    if (!bytes || n == 0) {
        logData(name, "(empty)");
        return;
    }
    orvane::StringBuffer v;
    DataBuffer::toHexStr(bytes, n, false, v);
    logData(name, v.getString());
}

void LogBase::logDataBufferHex(const char *name, const DataBuffer &buf)
{
    if (m_suppress)
        return;
    logHex(name, buf.getData(), buf.getSize());
}

// Every 32-bit value, signed or not, is written by the 64-bit form: the decimal text is the same.
void LogBase::logDataInt(const char *name, int32_t value) { logDataInt64(name, value); }

void LogBase::logDataInt64(const char *name, int64_t value)
{
    if (m_suppress)
        return;
    orvane::StringBuffer v;
    v.appendInt64(value);
    logData(name, v.getString());
}

void LogBase::logDataUint32(const char *name, uint32_t value) { logDataInt64(name, value); }

void LogBase::logDataHex32(const char *name, uint32_t value)
{
    if (m_suppress)
        return;
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    logData(name, text);
}

void LogBase::logDataSb(const char *name, const orvane::StringBuffer &sb)
{
    if (m_suppress)
        return;
    logData(name, sb.getString());
}

void LogBase::logDataSbMax(const char *name, const orvane::StringBuffer &sb, uint32_t limit)
{
    if (m_suppress)
        return;
    if (sb.length() < limit) {
        logData(name, sb.getString());
        return;
    }
    orvane::StringBuffer v;
    v.appendN(sb.getString(), limit);
    v.append("...");
    logData(name, v.getString());
}

bool LogBase::logDataX(const char *name, XString &value)
{
    // The tag is read before anything else: a dead string must not be converted.
    if (!value.checkValidity())
        return false;
    if (m_suppress)
        return true;
    logData(name, value.getUtf8());
    return true;
}

void LogBase::logBase64(const char *name, const void *bytes, uint32_t n)
{
    if (m_suppress)
        return;
    orvane::StringBuffer v;
    ContentCoding::encodeBase64(bytes, n, v);
    logData(name, v.getString());
}

void LogBase::logQpBracketed(const char *name, const void *bytes, uint32_t n)
{
    if (m_suppress)
        return;
    ContentCoding qp;
    qp.setLineLength(2048);
    orvane::StringBuffer v;
    v.appendChar('[');
    qp.encodeQuotedPrintable(bytes, n, v);
    v.appendChar(']');
    logData(name, v.getString());
}

void LogBase::logDataHash(const char *name, const char *hashName, const char *encodingName, const void *bytes,
                          uint32_t n)
{
    if (m_suppress)
        return;
    DataBuffer digest;
    hashBytesToBuffer(static_cast<const unsigned char *>(bytes), n, hashAlgorithmIdFromName(hashName), digest);
    orvane::StringBuffer v;
    DataBuffer::encodeBytes(encodingName, digest.getData(), digest.getSize(), v);
    logData(name, v.getString());
}

void LogBase::logDataQp(const char *name, const char *text)
{
    if (m_suppress)
        return;
    ContentCoding qp;
    orvane::StringBuffer v;
    qp.encodeQuotedPrintable(text, text ? static_cast<uint32_t>(std::strlen(text)) : 0, v);
    logData(name, v.getString());
}

void LogBase::logDataQpSb(const char *name, const orvane::StringBuffer &sb)
{
    if (m_suppress)
        return;
    ContentCoding qp;
    orvane::StringBuffer v;
    qp.encodeQuotedPrintable(sb.getString(), sb.length(), v);
    logData(name, v.getString());
}

void LogBase::logElapsedMs(const char *name, uint32_t startTick)
{
    if (m_suppress)
        return;
    const uint32_t now = platformTickCountMs();
    if (now < startTick)
        return;
    const uint32_t elapsed = now - startTick;
    if (elapsed >= kElapsedLimitMs)
        return;
    char text[48];
    std::snprintf(text, sizeof text, "Elapsed time: %u millisec", elapsed);
    logData(name, text);
}

void LogBase::logLastWindowsError()
{
    // Read before anything else can overwrite the thread's last error.
    const uint32_t code = platformLastSystemError();
    if (m_suppress)
        return;
    orvane::StringBuffer text;
    text.appendWindowsErrorText(code);
    logData("WindowsError", text.getString());
    logDataHex32("WindowsErrorCode", code);
}

void LogBase::logWindowsError(uint32_t code)
{
    if (m_suppress || code == 0)
        return;
    orvane::StringBuffer text;
    text.appendWindowsErrorText(code);
    logData("WindowsError", text.getString());
}

void LogBase::logMemoryAllocFailed(int failurePoint, int numBytes)
{
    if (m_suppress)
        return;
    logError("Memory allocation failed.");
    logDataInt("failurePoint", failurePoint);
    logDataInt("numBytes", numBytes);
}

void LogBase::logCleanupMemoryWarning(int kind)
{
    if (m_suppress || kind != 1)
        return;
    logError("IMPORTANT: An application should only call OvSettings::cleanupMemory after all Orvane objects "
             "are destructed and just before exiting.");
    logError("The cleanupMemory function is provided to help in diagnosing application memory leaks.  "
             "It is not necessary to call before exiting.");
    logError("The above error is caused by trying to use a Orvane object after calling cleanupMemory.");
}

// ---------------------------------------------------------------- LogNull

LogNull::LogNull(const LogBase &owner)
{
    if (owner.m_options.length() != 0)
        m_options.setSb(owner.m_options);
}

// ---------------------------------------------------------------- LogContextExitor

LogContextExitor::LogContextExitor(LogBase *log, const char *name) : m_log(log), m_contextTag(kLogContextExitorTag)
{
    if (m_log)
        m_log->enterContext(name);
}

LogContextExitor::LogContextExitor(LogBase *log, const char *name, bool condition)
    : m_log(condition ? log : nullptr), m_contextTag(kLogContextExitorTag)
{
    if (m_log)
        m_log->enterContext(name);
}

LogContextExitor::LogContextExitor(ClsBase *obj, const char *method)
    : m_log(nullptr), m_contextTag(kLogContextExitorTag)
{
    if (!obj)
        return;
    obj->openMethodLog(method);
    m_log = &obj->m_log;
}

LogContextExitor::~LogContextExitor()
{
    // A broken tag still leaves the context: an unbalanced tree is worse than a stale holder.
    if (m_log)
        m_log->leaveContext();
    m_contextTag = 0;
    m_log = nullptr;
}
