// The logging interface every library operation receives as its last argument: named
// contexts, error/info/name-value lines, typed writers that format values into lines, the
// output-suppression stack and the per-call settings (options, verbose, abort request).
// LogNull records nothing; LogContextExitor pairs enterContext with leaveContext.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"
#include "foundation/platform/CngHandles.h"

class DataBuffer;
class ClsBase;
class ClsJsonObject;
class XString;

// Host byte order, refreshed by every log constructor and read by the digest code. Atomic
// because logs are constructed on any thread while other threads read the flags.
extern std::atomic<bool> g_hostLittleEndian;
extern std::atomic<bool> g_hostBigEndian;  // set once the host is found big-endian, never cleared

// Process-wide defaults copied into m_extraDetail, m_mimeDetail and m_mimeFieldDetail of
// each new log; all off.
extern std::atomic<bool> g_logExtraDetailDefault;
extern std::atomic<bool> g_logMimeDetailDefault;
extern std::atomic<bool> g_logMimeFieldDetailDefault;

// Optional profiling block: per index, a start reading, an accumulated total and a count.
class _ovPerfProfile : public OrvaneObject {
public:
    static constexpr int kSlots = 87;
    _ovPerfProfile();
    ~_ovPerfProfile() override = default;

    int64_t m_start[kSlots];
    int64_t m_total[kSlots];
    int64_t m_count[kSlots];
};

// Adds the time since m_start[index] to the block's total for that index (and 1 to its count)
// when the start lies before the current reading; an index above 86 or a null block does nothing.
void addPerfCounterTime(_ovPerfProfile *profile, int index);

class LogBase {
public:
    static constexpr uint32_t kMaxSuppressDepth = 64;

    LogBase();
    virtual ~LogBase();
    LogBase(const LogBase &) = delete;
    LogBase &operator=(const LogBase &) = delete;

    // ---- Overridable operations (the base records nothing and answers true) ----
    virtual void getLogXml(orvane::StringBuffer &out);
    virtual void getLogHtml(orvane::StringBuffer &out);
    virtual void getLogText(orvane::StringBuffer &out);
    virtual bool saveLogXml(const char *pathUtf8);
    virtual bool logError(const char *text);
    virtual bool logInfo(const char *text);
    virtual bool logRawText(const char *text);
    virtual bool clearLog();
    virtual bool enterContext(const char *name);
    virtual bool leaveContext();
    virtual bool logData(const char *name, const char *value);
    // Debug-file only: these never reach the tree.
    virtual bool debugLogLine(const char *text);
    virtual bool debugLogData(const char *name, const char *value);
    virtual bool debugLogDataInt(const char *name, int value);

    // ---- Output suppression ----
    // Saves the current flag and sets it to value; with 64 values saved, does nothing.
    void pushSuppress(bool value);
    // Restores the flag last saved; nothing when none is saved.
    void popSuppress();

    // ---- Typed writers: each returns at once while output is suppressed ----
    void logBracketed(const char *name, const char *text);
    // The text is in the ANSI code page; the line carries it as UTF-8.
    void logDataAnsi(const char *name, const char *ansiText);
    void logDataBool(const char *name, bool value);
    void logHex(const char *name, const void *bytes, uint32_t n);
    void logDataBufferHex(const char *name, const DataBuffer &buf);
    void logDataInt(const char *name, int32_t value);
    void logDataInt64(const char *name, int64_t value);
    void logDataUint32(const char *name, uint32_t value);
    void logDataHex32(const char *name, uint32_t value);
    void logDataSb(const char *name, const orvane::StringBuffer &sb);
    void logDataSbMax(const char *name, const orvane::StringBuffer &sb, uint32_t limit);
    // The string's UTF-8 text; false without logging when the string is not a live XString.
    bool logDataX(const char *name, XString &value);
    void logBase64(const char *name, const void *bytes, uint32_t n);
    // "[" quoted-printable with 2048-character lines "]".
    void logQpBracketed(const char *name, const void *bytes, uint32_t n);
    // Quoted-printable with the default 76-character lines.
    void logDataQp(const char *name, const char *text);
    void logDataQpSb(const char *name, const orvane::StringBuffer &sb);
    // The digest of the bytes under the named hash algorithm, in the named encoding.
    void logDataHash(const char *name, const char *hashName, const char *encodingName, const void *bytes, uint32_t n);
    // Writes "Elapsed time: N millisec" unless the tick went backwards or N >= 900000000.
    void logElapsedMs(const char *name, uint32_t startTick);
    void logLastWindowsError();
    void logWindowsError(uint32_t code);
    void logMemoryAllocFailed(int failurePoint, int numBytes);
    void logCleanupMemoryWarning(int kind);

    // ---- Last-JSON record (the JSON object is made on first use; nothing reaches the log) ----
    // Sets path + "." + name to the value; path is left as it was.
    void lastJsonStr(orvane::StringBuffer &path, const char *name, const char *value);
    void lastJsonInt(orvane::StringBuffer &path, const char *name, int32_t value);
    void lastJsonStrAt(const char *fullPath, const char *value);
    void releaseLastJson();

    // ---- Fields ----
    uint32_t m_suppressDepth = 0;
    unsigned char m_suppressStack[kMaxSuppressDepth] = {};
    orvane::StringBuffer m_options;  // keywords that operations look for
    unsigned char m_tlsHelloFlag = 0;
    int32_t m_signingClockOffset = 0;  // seconds
    _ovCngHandles m_cngHandles;
    _ovPerfProfile *m_profile = nullptr;  // owned
    ClsJsonObject *m_lastJson = nullptr;  // one reference held; made on first use
    bool m_suppress = false;
    bool m_verbose = false;
    bool m_extraDetail = false;
    bool m_tls13Detail = false;
    bool m_mimeDetail = false;
    bool m_mimeFieldDetail = false;
    bool m_asnDetail = false;
    bool m_abortRequested = false;
};

// A log that accepts everything and records nothing.
class LogNull : public LogBase {
public:
    LogNull() = default;
    // Copies the owner's option list so keywords stay visible to silent sub-calls.
    explicit LogNull(const LogBase &owner);
    explicit LogNull(const LogNull &owner) : LogNull(static_cast<const LogBase &>(owner)) {}
    ~LogNull() override = default;
};

constexpr uint32_t kLogContextExitorTag = 0xCC38A8B8;

// Enters a named context for its own lifetime.
class LogContextExitor {
public:
    LogContextExitor(LogBase *log, const char *name);
    LogContextExitor(LogBase &log, const char *name) : LogContextExitor(&log, name) {}
    // Opens nothing (and later closes nothing) when the condition is false.
    LogContextExitor(LogBase *log, const char *name, bool condition);
    LogContextExitor(LogBase &log, const char *name, bool condition) : LogContextExitor(&log, name, condition) {}
    LogContextExitor(std::nullptr_t, const char *name) : LogContextExitor(static_cast<LogBase *>(nullptr), name) {}
    // A public method's context: the object's activity log, cleared and opened with the
    // standard method header. A null object opens nothing.
    LogContextExitor(ClsBase *obj, const char *method);
    LogContextExitor(ClsBase &obj, const char *method) : LogContextExitor(&obj, method) {}
    virtual ~LogContextExitor();
    LogContextExitor(const LogContextExitor &) = delete;
    LogContextExitor &operator=(const LogContextExitor &) = delete;

    LogBase *m_log;
    uint32_t m_contextTag;
};
