// The activity log's LogBase implementation: every tree change and rendering runs under the
// logger's own lock; lines also go to the debug log file when a path is set (the file is
// opened and closed for every line so the trace survives a crash).
#include "foundation/_ovLogger.h"

#include <cstdio>
#include <new>

#include "services/RuntimeRoutines.h"

using orvane::StringBuffer;

namespace {

// Copies a line name, trims spaces, tabs, CR and LF at both ends and turns inner spaces
// into '_'. False when nothing is left.
bool cleanLineName(const char *name, StringBuffer &out)
{
    out.append(name);
    out.trimWhitespace();
    out.replaceChar(' ', '_');
    return out.length() != 0;
}

}  // namespace

_ovLogger::_ovLogger() { m_rootName.setFromUtf8(_ovErrorLog::kDefaultRootName); }

_ovLogger::~_ovLogger()
{
    CritSecExitor lock(this);
    OrvaneObject::deleteObject(m_debugLogPath);
    m_debugLogPath = nullptr;
    OrvaneObject::deleteObject(m_tree);
    m_tree = nullptr;
}

bool _ovLogger::ensureErrorLog()
{
    if (m_tree)
        return true;
    m_tree = new (std::nothrow) _ovErrorLog();
    return m_tree != nullptr;
}

// ---------------------------------------------------------------- debug log file

void _ovLogger::appendIndent(StringBuffer &line) const
{
    if (m_depth > 0)
        line.appendCharN(' ', static_cast<uint32_t>(m_depth) * 4);
}

bool _ovLogger::copyDebugPath(StringBuffer &out)
{
    // The path may be replaced by another thread; copy it under the lock.
    CritSecExitor lock(this);
    if (!m_debugLogPath || m_debugLogPath->isEmpty())
        return false;
    return out.appendSb(m_debugLogPath->getUtf8Sb());
}

void _ovLogger::writeDebugLine(const StringBuffer &path, const char *mode, const StringBuffer &line)
{
    std::FILE *f = fopenCodePageRetry(path.getString(), mode);
    if (!f)
        return;  // an unwritable debug file is skipped silently
    std::fwrite(line.getString(), 1, line.length(), f);
    std::fclose(f);
}

void _ovLogger::getDebugLogFilePath(XString &out)
{
    CritSecExitor lock(this);
    if (m_debugLogPath)
        out.copyFromX(*m_debugLogPath);
    else
        out.clear();
}

void _ovLogger::setDebugLogFilePath(XString &path)
{
    CritSecExitor lock(this);
    if (path.isEmpty()) {
        OrvaneObject::deleteObject(m_debugLogPath);
        m_debugLogPath = nullptr;
        return;
    }
    if (!m_debugLogPath) {
        m_debugLogPath = XString::createNewObject();
        if (!m_debugLogPath)
            return;
    }
    m_debugLogPath->copyFromX(path);
}

// ---------------------------------------------------------------- renderings

void _ovLogger::getLogXml(StringBuffer &out)
{
    CritSecExitor lock(this);
    if (!ensureErrorLog())
        return;
    out.clearNoFree();
    m_tree->renderXml(out);
}

void _ovLogger::getLogHtml(StringBuffer &out)
{
    CritSecExitor lock(this);
    if (!ensureErrorLog())
        return;
    out.clearNoFree();
    m_tree->renderHtml(out);
}

void _ovLogger::getLogText(StringBuffer &out)
{
    CritSecExitor lock(this);
    if (!ensureErrorLog())
        return;
    out.clearNoFree();
    m_tree->renderText(out);
}

bool _ovLogger::saveLogXml(const char *pathUtf8)
{
    CritSecExitor lock(this);
    if (!ensureErrorLog())
        return false;
    if (!pathUtf8 || !*pathUtf8)
        return false;
    StringBuffer xml;
    m_tree->renderXml(xml);
    std::FILE *f = fopenCodePageRetry(pathUtf8, "wb");
    if (!f)
        return false;
    const size_t written = std::fwrite(xml.getString(), 1, xml.length(), f);
    const bool closed = std::fclose(f) == 0;
    return closed && written == xml.length();
}

// ---------------------------------------------------------------- tree slots

bool _ovLogger::addLine(char kind, const char *text)
{
    CritSecExitor lock(this);
    if (!ensureErrorLog())
        return false;
    switch (kind) {
    case 'E': m_tree->addError(text); break;
    case 'I': m_tree->addInfo(text); break;
    default: m_tree->addRawText(text); return true;  // raw text never reaches the debug file
    }
    StringBuffer path;
    if (copyDebugPath(path)) {
        StringBuffer line;
        appendIndent(line);
        line.append(text);
        line.appendChar('\n');
        writeDebugLine(path, "a", line);
    }
    return true;
}

bool _ovLogger::logError(const char *text)
{
    if (m_suppress || !text)
        return true;
    return addLine('E', text);
}

bool _ovLogger::logInfo(const char *text)
{
    if (m_suppress || !text)
        return true;
    return addLine('I', text);
}

bool _ovLogger::logRawText(const char *text)
{
    if (m_suppress || !text)
        return true;
    return addLine('X', text);
}

bool _ovLogger::clearLog()
{
    CritSecExitor lock(this);
    if (!ensureErrorLog())
        return false;
    m_tree->reset(m_rootName.getUtf8());
    m_depth = 0;
    return true;
}

bool _ovLogger::enterContext(const char *name)
{
    if (m_suppress)
        return true;
    CritSecExitor lock(this);
    if (!ensureErrorLog())
        return false;
    m_tree->enterContext(name, m_verbose);
    StringBuffer path;
    if (copyDebugPath(path)) {
        StringBuffer line;
        appendIndent(line);
        line.append(name);
        line.append(":\n");
        writeDebugLine(path, "a", line);
    }
    ++m_depth;
    return true;
}

bool _ovLogger::leaveContext()
{
    if (m_suppress)
        return true;
    CritSecExitor lock(this);
    if (!ensureErrorLog())
        return false;
    const uint32_t elapsed = m_tree->leaveContext(m_verbose);
    StringBuffer path;
    if (copyDebugPath(path)) {
        StringBuffer line;
        appendIndent(line);  // indented by the depth before it is lowered
        if (elapsed != 0 && m_verbose) {
            line.append("(leaveContext ");
            line.appendUint(elapsed);
            line.append("ms)\n");
        } else {
            line.append("(leaveContext)\n");
        }
        writeDebugLine(path, "a", line);
    }
    if (m_depth > 0)
        --m_depth;
    return true;
}

bool _ovLogger::logData(const char *name, const char *value)
{
    if (m_suppress)
        return true;
    StringBuffer cleanName;
    if (!cleanLineName(name, cleanName))
        return false;
    CritSecExitor lock(this);
    if (!ensureErrorLog())
        return false;
    if (!value)
        value = "(NULL)";
    m_tree->addData(cleanName.getString(), value);
    StringBuffer path;
    if (copyDebugPath(path)) {
        StringBuffer line;
        appendIndent(line);
        line.append3(cleanName.getString(), ": ", value);
        line.append("\r\n");
        writeDebugLine(path, "ab", line);
    }
    return true;
}

// ---------------------------------------------------------------- debug-file-only slots

bool _ovLogger::debugLogLine(const char *text)
{
    if (!text)
        return true;
    StringBuffer path;
    if (!copyDebugPath(path))
        return true;
    StringBuffer line;
    line.append(text);
    line.appendChar('\n');
    writeDebugLine(path, "a", line);
    return true;
}

bool _ovLogger::debugLogData(const char *name, const char *value)
{
    StringBuffer cleanName;
    if (!cleanLineName(name, cleanName))
        return false;
    StringBuffer path;
    if (!copyDebugPath(path))
        return true;
    StringBuffer line;
    line.append3(cleanName.getString(), ": ", value ? value : "(NULL)");
    line.append("\r\n");
    writeDebugLine(path, "ab", line);
    return true;
}

bool _ovLogger::debugLogDataInt(const char *name, int value)
{
    StringBuffer text;
    text.appendInt(value);
    return debugLogData(name, text.getString());
}
