// The activity log every implementation object owns: a tree of timed, named contexts holding
// error, information, name/value and raw lines, rendered on demand as text (the last-error
// text), HTML or XML, plus an optional debug file that receives each line as it is logged.
#pragma once
#include <cstdint>

#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/OrvaneCritSec.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

// One node of the tree. Every operation requires a live object (tag and entry mark).
class LogEntry2 : public OrvaneObject {
public:
    static constexpr int kMaxChildren = 10000;

    static LogEntry2 *createNew();  // null when memory is exhausted
    ~LogEntry2() override;

    bool setContext(const char *name, bool timed);
    bool setError(const char *text);
    bool setInfo(const char *text);
    bool setRawText(const char *text);
    bool setNameValue(const char *name, const char *value);

    bool canAddChild() const;
    // Refuses null and entries already placed; the entry then belongs to this one.
    bool addChild(LogEntry2 *entry);
    // Turns the start tick of a timed context into elapsed milliseconds and returns them.
    uint32_t finishTiming();
    // Removes a last child that is a context without children.
    void pruneEmptyLastChild();

    void renderText(orvane::StringBuffer &out, int depth) const;
    void renderHtml(orvane::StringBuffer &out) const;
    void renderXml(orvane::StringBuffer &out, int depth) const;

    bool isLiveEntry() const { return isValidObject() && m_entryMark == 'i'; }
    bool isContext() const { return m_kind == 'C'; }
    int childCount() const;

    ExtPtrArray *m_children = nullptr;  // owned; entries owned through it
    uint32_t m_ticks = 0;  // start tick, then elapsed ms once m_elapsedKnown
    unsigned char m_elapsedKnown = 0;
    unsigned char m_placement = 'o';  // 's' while held by a parent or as root
    unsigned char m_entryMark = 'i';
    unsigned char m_kind = 'I';  // 'C' context, 'E' error, 'I' info, 'T' name/value, 'X' raw
    orvane::StringBuffer *m_name = nullptr;
    orvane::StringBuffer *m_text = nullptr;

private:
    LogEntry2() = default;
    bool setTextEntry(const char *text, unsigned char kind);
    void deleteChildren();
    bool hasElapsed() const { return m_elapsedKnown && m_ticks != 0; }
};

// The tree with its stack of open contexts: element 0 is the root, the last the innermost.
class _ovErrorLog : public OrvaneObject {
public:
    static constexpr const char *kDefaultRootName = "OrvaneLog";

    _ovErrorLog();
    ~_ovErrorLog() override;

    // Deletes the whole tree and starts a new untimed root of the given name.
    void reset(const char *rootName);
    void enterContext(const char *name, bool timed);
    // Closes the innermost context (never the root); returns its elapsed ms when timed.
    uint32_t leaveContext(bool timed);
    void addError(const char *text);
    void addInfo(const char *text);
    void addRawText(const char *text);
    void addData(const char *name, const char *value);

    void renderText(orvane::StringBuffer &out) const;
    void renderHtml(orvane::StringBuffer &out) const;
    void renderXml(orvane::StringBuffer &out) const;

    ExtPtrArray m_stack;  // not owning

private:
    LogEntry2 *root() const;
    LogEntry2 *innermost() const;
    bool pushRoot(const char *name);
    void addEntry(LogEntry2 *entry, bool ok);
};

class _ovLogger : public LogBase, public OrvaneCritSec {
public:
    _ovLogger();
    ~_ovLogger() override;

    void getLogXml(orvane::StringBuffer &out) override;
    void getLogHtml(orvane::StringBuffer &out) override;
    void getLogText(orvane::StringBuffer &out) override;
    bool saveLogXml(const char *pathUtf8) override;
    bool logError(const char *text) override;
    bool logInfo(const char *text) override;
    bool logRawText(const char *text) override;
    bool clearLog() override;
    bool enterContext(const char *name) override;
    bool leaveContext() override;
    bool logData(const char *name, const char *value) override;
    bool debugLogLine(const char *text) override;
    bool debugLogData(const char *name, const char *value) override;
    bool debugLogDataInt(const char *name, int value) override;

    bool ensureErrorLog();
    // The debug log file path; empty when there is none. Setting an empty path turns the file off.
    void getDebugLogFilePath(XString &out);
    void setDebugLogFilePath(XString &path);

    _ovErrorLog *m_tree = nullptr;  // owned, created on first use
    int32_t m_depth = 0;  // open contexts, for debug-file indents
    XString *m_debugLogPath = nullptr;  // owned; null when none
    XString m_rootName;

private:
    bool addLine(char kind, const char *text);
    bool copyDebugPath(orvane::StringBuffer &out);
    void writeDebugLine(const orvane::StringBuffer &path, const char *mode, const orvane::StringBuffer &line);
    void appendIndent(orvane::StringBuffer &line) const;
};
