// ClsBase: the base of every implementation object behind a public class. It carries the
// reference count, the object's lock, its activity log (whose text is the last-error text), the
// verbose and last-method-success flags, the option list and a validity tag, and writes the
// standard method header and the "Success."/"Failed." line. Also the holders of such objects.
#pragma once
#include <atomic>
#include <cstdint>

#include "foundation/LogBase.h"
#include "foundation/OrvaneObject.h"
#include "foundation/RefCountedObject.h"
#include "foundation/_ovLogger.h"

class DataBuffer;
class XString;
class _ovCharset;

constexpr uint32_t kClsBaseTag = 0x991144AA;

// Extra progress diagnostics read by progress monitors; turned on by the "VerboseProgress" option.
extern std::atomic<bool> g_verboseProgress;
// Set by the library-wide clean-up; every method log opened afterwards carries a warning.
extern std::atomic<bool> g_cleanedUp;
// Which host binding the library serves; 0 (the native build) in this system.
extern int32_t g_hostLanguageCode;

class ClsBase : public RefCountedObject {
public:
    static constexpr const char *kBuildDate = "Nov 18 2022";
    static constexpr const char *kVersion = "1.0.0.0";

    // Born with one reference, held by the creator.
    ClsBase();
    ~ClsBase() override;

    virtual bool getAsText(XString &out);
    virtual void logMethodResult(const char *method, bool success);
    virtual void logErrorInContext(const char *method, const char *text);
    virtual void setOptionList(XString &options);
    virtual bool getVerboseLogging();
    virtual void setVerboseLogging(bool verbose);
    virtual void dispose();
    virtual void getDebugLogFilePath(XString &out);
    virtual void setDebugLogFilePath(XString &path);

    bool checkObjectValidity() const { return m_clsTag == kClsBaseTag; }
    void decRefCountIfValid();
    _ovLogger &getLog() { return m_log; }
    bool getLastMethodSuccess() const { return m_lastMethodSuccess; }
    void getLastErrorTextForHost(XString &out);

    // Clears the log, opens the method's context and writes the standard header lines.
    void openMethodLog(const char *method);
    static void openMethodLogTo(const char *method, LogBase &log);
    static void logVersion(LogBase &log);
    void logSuccessFailure(bool success);
    static void logSuccessFailureTo(bool success, LogBase &log);

    // Converts text into the charset's bytes (with a byte-order mark when the charset's choice or
    // the caller asks for one; 28591 as 1252). On failure logs the standard lines, optionally a
    // hint and, with closeOnFailure, "Failed." and the end of the caller's method context.
    static bool convertToCharsetBytes(const _ovCharset &charset, XString &text, DataBuffer &out, bool addBom,
                                      bool addHint, bool closeOnFailure, LogBase &log);

    _ovLogger m_log;
    uint32_t m_heartbeatMs = 0;
    uint32_t m_percentDoneScale = 100;
    uint32_t m_clsTag = kClsBaseTag;
    bool m_lastMethodSuccess = true;
};

// Keeps one implementation object alive beyond a call.
class _clsBaseHolder : public OrvaneObject {
public:
    _clsBaseHolder() = default;
    ~_clsBaseHolder() override;

    static _clsBaseHolder *createNewObject();  // null when memory is exhausted
    // Adds a reference to obj and releases the one held before.
    void holdClsBase(ClsBase *obj);
    // Takes over the caller's reference to obj and releases the one held before.
    void takeClsBase(ClsBase *obj);
    ClsBase *getHeldPointer() const { return m_held; }

    ClsBase *m_held = nullptr;
};

// Releases one reference of the held object on scope exit.
class _clsOwner {
public:
    _clsOwner() = default;
    explicit _clsOwner(ClsBase *held) : m_held(held) {}
    virtual ~_clsOwner();
    _clsOwner(const _clsOwner &) = delete;
    _clsOwner &operator=(const _clsOwner &) = delete;

    ClsBase *m_held = nullptr;
};
