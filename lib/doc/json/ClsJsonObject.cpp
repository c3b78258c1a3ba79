// The JSON object handle: document creation on demand, loading from text or file, emitting,
// member access by index and path reads and writes (the setters create what is missing).
#include "doc/json/ClsJsonObject.h"

#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "doc/json/ClsJsonArray.h"
#include "doc/json/JsonEmitter.h"
#include "doc/json/JsonNodes.h"
#include "doc/json/JsonParser.h"
#include "doc/json/JsonPath.h"
#include "foundation/ClsMethodScope.h"
#include "foundation/DataBuffer.h"
#include "foundation/OrvaneCritSec.h"
#include "foundation/RefCountedObject.h"
#include "foundation/XString.h"

namespace {

bool isExistingFile(const char *utf8Path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(utf8Path), ec);
}

}  // namespace

ClsJsonObject *ClsJsonObject::createNew() { return new (std::nothrow) ClsJsonObject(); }

bool ClsJsonObject::ensureDoc()
{
    if (m_docRef)
        return true;
    return makeNewDoc();
}

bool ClsJsonObject::getAsText(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    if (!ensureDoc())
        return false;
    orvane::StringBuffer sb;
    LogNull log;
    if (!emitSb(sb, log))
        return false;
    return out.setFromSbUtf8(sb);
}

bool ClsJsonObject::Load(XString &text)
{
    CritSecExitor cs(this);
    m_log.clearLog();
    const char *s = text.getUtf8();
    const uint32_t n = text.getSizeUtf8();
    const bool fromFile = n <= 511 && std::strchr(s, '{') == nullptr && n > 0 && isExistingFile(s);
    LogContextExitor ctx(m_log, fromFile ? "LoadFile" : "Load");
    logVersion(m_log);
    DataBuffer db;
    bool ok;
    if (fromFile)
        ok = db.loadFile(s, &m_log) && parseIntoDoc(db, m_log);
    else
        ok = db.append(s, n) && parseIntoDoc(db, m_log);
    logSuccessFailure(ok);
    m_lastMethodSuccess = ok;
    return ok;
}

bool ClsJsonObject::loadJson(const void *bytes, uint32_t n, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "loadJson");
    DataBuffer db;
    db.m_secure = m_secureText ? 1 : 0;
    if (!db.append(bytes, n))
        return false;
    return parseIntoDoc(db, log);
}

bool ClsJsonObject::parseIntoDoc(DataBuffer &text, LogBase &log)
{
    CritSecExitor cs(this);
    if (m_docRef == nullptr) {
        _ovJsonDoc *doc = _ovJsonDoc::createNew();
        if (doc == nullptr)
            return false;
        if ((m_docRef = _ovWeakPtr::createNewObject(doc)) == nullptr) {
            delete doc;
            return false;
        }
    }
    _ovJsonDoc *doc = getDoc();
    if (m_secureText && doc)
        doc->m_text.m_secure = 1;
    bool ok;
    bool intoNode = false;
    {
        _ovJsonNodeLock lock(m_nodeRef);
        _ovJsonObject *obj = lock.object();
        if (obj) {
            intoNode = true;
            ok = obj->clearMembers() && parseJsonDoc(doc, text, false, obj, m_lowerCaseNames, log);
        } else {
            lock.release();
            ok = parseJsonDoc(doc, text, true, nullptr, m_lowerCaseNames, log);
        }
    }
    if (ok && !intoNode) {
        if (doc->m_root == nullptr) {
            log.logError("No top JSON object.");
            ok = false;
        } else {
            if (m_nodeRef)
                m_nodeRef->decRefCount();
            m_nodeRef = doc->m_root->getWeakRef();
            ok = m_nodeRef != nullptr;
        }
    }
    if (!ok)
        clearJson();
    return ok;
}

bool ClsJsonObject::emitSb(orvane::StringBuffer &out, LogBase &log)
{
    CritSecExitor cs(this);
    if (!ensureDoc()) {
        if (log.m_verbose)
            log.logError("Failed to check/init new doc.");
        return false;
    }
    _ovJsonNodeLock lock(m_nodeRef);
    _ovJsonObject *obj = lock.object();
    if (obj == nullptr) {
        log.logError("Internal Error: Failed to lock JSON object.");
        return false;
    }
    _ovJsonEmitOptions opts;
    initJsonEmitOptions(opts);
    opts.compact = m_emitCompact ? 1 : 0;
    opts.crlf = m_emitCrLf ? 1 : 0;
    // The output buffer grows in bounded steps; for a parsed document the kept text predicts the
    // output size, so reserve it once rather than copying a large output many times.
    const _ovJsonDoc *doc = getDoc();
    if (doc && doc->m_root == obj) {
        const uint64_t guess = (uint64_t)doc->m_text.getSize() * (m_emitCompact ? 1 : 2) + 256;
        if (guess < 0x7FFFFFFF)
            out.ensureRoom((uint32_t)guess);
    }
    return emitJsonObject(obj, out, opts);
}

void ClsJsonObject::setEmitCompact(bool compact)
{
    CritSecExitor cs(this);
    m_emitCompact = compact;
}

void ClsJsonObject::setIndexI(int i)
{
    CritSecExitor cs(this);
    m_i = i;
}

int ClsJsonObject::getIndexI()
{
    CritSecExitor cs(this);
    return m_i;
}

int ClsJsonObject::getSize()
{
    CritSecExitor cs(this);
    _ovJsonNodeLock lock(m_nodeRef);
    _ovJsonObject *obj = lock.object();
    return obj ? obj->getNumMembers() : 0;
}

bool ClsJsonObject::NameAt(int index, XString &out)
{
    ClsMethodScope scope(*this, "NameAt");
    out.clear();
    _ovJsonNodeLock lock(m_nodeRef);
    _ovJsonObject *obj = lock.object();
    orvane::StringBuffer sb;
    if (obj == nullptr || !obj->getNameAt(index, sb))
        return false;
    return out.setFromSbUtf8(sb);
}

bool ClsJsonObject::StringAt(int index, XString &out)
{
    ClsMethodScope scope(*this, "StringAt");
    out.clear();
    _ovJsonNodeLock lock(m_nodeRef);
    _ovJsonObject *obj = lock.object();
    orvane::StringBuffer sb;
    if (obj == nullptr || !obj->getStringAt(index, sb))
        return false;
    return out.setFromSbUtf8(sb);
}

int ClsJsonObject::TypeAt(int index)
{
    ClsMethodScope scope(*this, "TypeAt");
    _ovJsonNodeLock lock(m_nodeRef);
    _ovJsonObject *obj = lock.object();
    return obj ? obj->getTypeAt(index) : 0;
}

bool ClsJsonObject::nameAndStringAt(int index, orvane::StringBuffer &name, orvane::StringBuffer &value)
{
    CritSecExitor cs(this);
    name.clear();
    value.clear();
    _ovJsonNodeLock lock(m_nodeRef);
    _ovJsonObject *obj = lock.object();
    if (obj == nullptr || !obj->getStringAt(index, value))
        return false;
    return obj->getNameAt(index, name);
}

ClsJsonObject *ClsJsonObject::ObjectAt(int index)
{
    ClsMethodScope scope(*this, "ObjectAt");
    _ovJsonNodeLock lock(m_nodeRef);
    _ovJsonObject *obj = lock.object();
    if (obj == nullptr)
        return nullptr;
    _ovWeakPtr *ref = obj->getObjectRefAt(index);
    return newHandleOn<ClsJsonObject>(ref);
}

ClsJsonArray *ClsJsonObject::ArrayAt(int index)
{
    ClsMethodScope scope(*this, "ArrayAt");
    _ovJsonNodeLock lock(m_nodeRef);
    _ovJsonObject *obj = lock.object();
    if (obj == nullptr)
        return nullptr;
    ClsJsonArray *h = newHandleOn<ClsJsonArray>(obj->getArrayRefAt(index));
    if (h == nullptr)
        return nullptr;
    h->m_emitCompact = m_emitCompact;
    h->m_emitCrLf = m_emitCrLf;
    return h;
}

_ovJsonBase *ClsJsonObject::resolve(const char *path, bool autoCreate, LogBase &log, _ovJsonNodeLock &lock)
{
    _ovJsonObject *obj = lock.object();
    if (obj == nullptr || path == nullptr)
        return nullptr;
    return navigateJsonPath(obj, path, m_delim, autoCreate, kJsonLeafString, kJsonPathValue, m_i, m_j, m_k, log);
}

bool ClsJsonObject::hasMember(const char *path, LogBase &log)
{
    CritSecExitor cs(this);
    _ovJsonNodeLock lock(m_nodeRef);
    return resolve(path, false, log, lock) != nullptr;
}

ClsJsonObject *ClsJsonObject::objectOf(const char *path, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "objectOf");
    _ovJsonNodeLock lock(m_nodeRef);
    _ovJsonBase *node = resolve(path, false, log, lock);
    if (node == nullptr)
        return nullptr;
    if (node->m_kind != kJsonKindObject) {
        log.logError("Path did not end at a JSON object.");
        return nullptr;
    }
    _ovWeakPtr *ref = static_cast<_ovJsonObject *>(node)->getWeakRef();
    return newHandleOn<ClsJsonObject>(ref);
}

bool ClsJsonObject::stringOfPath(const char *path, orvane::StringBuffer &out, LogBase &log)
{
    CritSecExitor cs(this);
    _ovJsonNodeLock lock(m_nodeRef);
    _ovJsonBase *node = resolve(path, false, log, lock);
    if (node == nullptr)
        return false;
    if (node->m_kind != kJsonKindValue) {
        log.logError("Path did not end at a JSON value (3)");
        return false;
    }
    return static_cast<_ovJsonValue *>(node)->getString(out);
}

bool ClsJsonObject::sbOfPath(const char *path, orvane::StringBuffer &out, LogBase &log)
{
    out.clear();
    return stringOfPath(path, out, log);
}

int ClsJsonObject::intOf(const char *path, LogBase &log)
{
    orvane::StringBuffer sb;
    if (!sbOfPath(path, sb, log))
        return 0;
    return sb.intValue();
}

int ClsJsonObject::sizeOfArray(const char *path, LogBase &log)
{
    CritSecExitor cs(this);
    _ovJsonNodeLock lock(m_nodeRef);
    _ovJsonBase *node = resolve(path, false, log, lock);
    if (node == nullptr)
        return -1;
    if (node->m_kind == kJsonKindObject) {
        log.logError("Path did not end at a JSON array.");
        return -1;
    }
    _ovJsonValue *v = static_cast<_ovJsonValue *>(node);
    return v->m_form == kJsonFormArray ? v->getArraySize() : -1;
}

bool ClsJsonObject::updateText(const char *path, const char *text, bool quoted, LogBase &log)
{
    CritSecExitor cs(this);
    if (!ensureDoc())
        return false;
    orvane::StringBuffer escaped(text);
    if (!escaped.jsonEscape())
        return false;
    _ovJsonNodeLock lock(m_nodeRef);
    if (lock.object() == nullptr) {
        log.logError("Unable to lock my JSON object.");
        return false;
    }
    _ovJsonBase *node = resolve(path, true, log, lock);
    if (node == nullptr || node->m_kind != kJsonKindValue) {
        log.logError("Path did not end at a JSON value (1)");
        return false;
    }
    return static_cast<_ovJsonValue *>(node)->setText(escaped.getString(), escaped.length(), quoted);
}

bool ClsJsonObject::updateString(const char *path, const char *value, LogBase &log)
{
    return updateText(path, value ? value : "", true, log);
}

bool ClsJsonObject::updateInt(const char *path, int value, LogBase &log)
{
    char digits[12];
    const uint32_t n = formatInt32(value, digits);
    digits[n] = 0;
    return updateText(path, digits, false, log);
}
