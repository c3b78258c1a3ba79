// The implementation base: construction with one reference, the method header and result lines,
// the option list with its process-wide switches, and the charset conversion with the standard
// failure report.
#include "foundation/ClsBase.h"
#include "text/CodePage.h"

#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/OrvaneCritSec.h"
#include "foundation/XString.h"
#include "text/_ovCharset.h"

std::atomic<bool> g_verboseProgress{false};
std::atomic<bool> g_cleanedUp{false};
int32_t g_hostLanguageCode = 0;

namespace {

constexpr const char *kCleanedUpLine =
    "ERROR: OvSettings::cleanupMemory was previously called.  No Orvane objects should exist or be used after "
    "calling OvSettings::cleanupMemory.";

// The host-language text. Every code but the bindings' own gives the native-build row, the only
// one this system writes.
const char *hostLanguageText(int32_t code)
{
    (void)code;
    return sizeof(void *) == 8 ? "C++ native library (64-bit)" : "C++ native library (32-bit)";
}

bool hostIsLittleEndian()
{
    const uint16_t probe = 1;
    return *reinterpret_cast<const unsigned char *>(&probe) == 1;
}

}  // namespace

ClsBase::ClsBase() { incRefCount(); }

ClsBase::~ClsBase()
{
    if (m_clsTag == kClsBaseTag)
        clearTag(m_clsTag);
}

bool ClsBase::getAsText(XString &out)
{
    out.clear();
    return false;
}

void ClsBase::logMethodResult(const char *method, bool success)
{
    if (!checkObjectValidity())
        return;
    CritSecExitor lock(this);
    openMethodLog(method);
    logSuccessFailure(success);
    m_log.leaveContext();
}

void ClsBase::logErrorInContext(const char *method, const char *text)
{
    if (!checkObjectValidity())
        return;
    CritSecExitor lock(this);
    openMethodLog(method);
    m_log.logError(text);
    m_log.leaveContext();
}

void ClsBase::setOptionList(XString &options)
{
    CritSecExitor lock(this);
    m_log.m_options.setString(options.getUtf8());
    const orvane::StringBuffer &text = m_log.m_options;
    if (text.containsSubstringNoCase("SingleThreaded"))
        g_singleThreaded = true;
    else if (text.containsSubstringNoCase("MultiThreaded"))
        g_singleThreaded = false;
    if (text.containsSubstringNoCase("VerboseProgress"))
        g_verboseProgress = true;
}

bool ClsBase::getVerboseLogging()
{
    if (!checkObjectValidity())
        return false;
    CritSecExitor lock(this);
    return m_log.m_verbose;
}

void ClsBase::setVerboseLogging(bool verbose)
{
    if (!checkObjectValidity())
        return;
    CritSecExitor lock(this);
    m_log.m_verbose = verbose;
}

void ClsBase::dispose() {}

void ClsBase::getDebugLogFilePath(XString &out)
{
    if (!checkObjectValidity()) {
        out.clear();
        return;
    }
    CritSecExitor lock(this);
    m_log.getDebugLogFilePath(out);
}

void ClsBase::setDebugLogFilePath(XString &path)
{
    if (!checkObjectValidity())
        return;
    CritSecExitor lock(this);
    m_log.setDebugLogFilePath(path);
}

void ClsBase::decRefCountIfValid()
{
    if (checkObjectValidity())
        decRefCount();
}

void ClsBase::getLastErrorTextForHost(XString &out)
{
    if (!checkObjectValidity()) {
        out.clear();
        return;
    }
    CritSecExitor lock(this);
    orvane::StringBuffer text;
    m_log.getLogText(text);
    out.setFromSbUtf8(text);
}

void ClsBase::openMethodLog(const char *method)
{
    openMethodLogTo(method, m_log);
    if (g_cleanedUp)
        m_log.logError(kCleanedUpLine);
}

void ClsBase::openMethodLogTo(const char *method, LogBase &log)
{
    log.clearLog();
    log.enterContext(method);  // a verbose log times its contexts
    log.logData("DllDate", kBuildDate);
    logVersion(log);
    orvane::StringBuffer arch(hostIsLittleEndian() ? "Little Endian; " : "Big Endian; ");
    arch.append(sizeof(void *) == 8 ? "64-bit" : "32-bit");
    log.logData("Architecture", arch.getString());
    log.logData("Language", hostLanguageText(g_hostLanguageCode));
    log.logDataInt("VerboseLogging", log.m_verbose ? 1 : 0);
    // Each call starts with an empty last-JSON record.
    log.releaseLastJson();
    log.m_abortRequested = false;
}

void ClsBase::logVersion(LogBase &log) { log.logData("OrvaneVersion", kVersion); }

void ClsBase::logSuccessFailure(bool success) { logSuccessFailureTo(success, m_log); }

void ClsBase::logSuccessFailureTo(bool success, LogBase &log)
{
    if (success)
        log.logInfo("Success.");
    else
        log.logError("Failed.");
}

bool ClsBase::convertToCharsetBytes(const _ovCharset &charset, XString &text, DataBuffer &out, bool addBom,
                                    bool addHint, bool closeOnFailure, LogBase &log)
{
    out.m_secure = 1;
    text.setSecureX(true);
    bool ok;
    if (charset.wantsBom(addBom))
        ok = text.getConvertedToCharsetWithBom(charset, out);
    else if (charset.getCodePage() == kCodePageLatin1)
        ok = text.getConvertedToCodePage(kCodePageWindows1252, out);
    else
        ok = text.getConvertedToCharset(charset, out);
    if (ok)
        return true;
    log.logError("Character encoding conversion failed.");
    log.logData("Charset", charset.getName());
    log.logDataInt("ConvertedToNumBytes", (int32_t)out.getSize());
    if (addHint)
        log.logInfo("Set the Charset property equal to an appropriate charset, one that can represent every "
                    "character of the text, such as utf-8 (see docs/charsets.html)");
    if (closeOnFailure) {
        log.logError("Failed.");
        log.leaveContext();
    }
    return false;
}

_clsBaseHolder::~_clsBaseHolder()
{
    if (m_held)
        m_held->decRefCountIfValid();
    m_held = nullptr;
}

_clsBaseHolder *_clsBaseHolder::createNewObject() { return new (std::nothrow) _clsBaseHolder(); }

void _clsBaseHolder::holdClsBase(ClsBase *obj)
{
    if (!obj || obj == m_held)
        return;
    if (m_held)
        m_held->decRefCountIfValid();
    obj->incRefCount();
    m_held = obj;
}

void _clsBaseHolder::takeClsBase(ClsBase *obj)
{
    if (!obj || obj == m_held)
        return;
    if (m_held)
        m_held->decRefCountIfValid();
    m_held = obj;
}

_clsOwner::~_clsOwner()
{
    if (m_held)
        m_held->decRefCountIfValid();
    m_held = nullptr;
}
