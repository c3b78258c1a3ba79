// The JSON array handle: loading (through a one-member wrapper object), emitting and element
// access by index.
#include "doc/json/ClsJsonArray.h"

#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "doc/json/ClsJsonObject.h"
#include "doc/json/JsonEmitter.h"
#include "doc/json/JsonNodes.h"
#include "foundation/ClsMethodScope.h"
#include "foundation/DataBuffer.h"
#include "foundation/OrvaneCritSec.h"
#include "foundation/RefCountedObject.h"
#include "foundation/XString.h"

ClsJsonArray *ClsJsonArray::createNew() { return new (std::nothrow) ClsJsonArray(); }

bool ClsJsonArray::Load(XString &text, LogBase &log)
{
    CritSecExitor cs(this);
    const char *s = text.getUtf8();
    uint32_t n = text.getSizeUtf8();
    DataBuffer fileBytes;
    const char *bytes = s;
    if (n < 200 && std::strchr(s, '[') == nullptr) {
        log.logInfo("Attention: The contents of the JSON should be passed to this method, NOT the file path.");
        std::error_code ec;
        if (n > 0 && std::filesystem::is_regular_file(std::filesystem::path(s), ec) && fileBytes.loadFile(s, &log)) {
            log.logData("loadedFile", s);
            bytes = reinterpret_cast<const char *>(fileBytes.getData());
            n = fileBytes.getSize();
        }
    }
    DataBuffer wrapped;
    if (!wrapped.appendStr("{ \"array\": ") || !wrapped.append(bytes, n) || !wrapped.appendByte('}'))
        return false;
    ClsJsonObject *tmp = ClsJsonObject::createNew();
    if (tmp == nullptr)
        return false;
    ClsJsonArray *arr = nullptr;
    if (tmp->parseIntoDoc(wrapped, log))
        arr = tmp->ArrayAt(0);
    if (arr == nullptr) {
        log.logError("Unable to get array at index 0.");
        tmp->decRefCount();
        return false;
    }
    swapRefs(*arr);
    arr->decRefCount();
    tmp->decRefCount();
    return true;
}

bool ClsJsonArray::getAsText(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    if (m_docRef == nullptr) {
        XString empty("[]");
        LogNull log;
        if (!Load(empty, log))
            return false;
    }
    _ovJsonNodeLock lock(m_nodeRef);
    _ovJsonValue *arr = lock.arrayValue();
    if (arr == nullptr)
        return false;
    _ovJsonEmitOptions opts;
    initJsonEmitOptions(opts);
    opts.compact = m_emitCompact ? 1 : 0;
    opts.crlf = m_emitCrLf ? 1 : 0;
    orvane::StringBuffer sb;
    if (!emitJsonArray(arr, sb, opts))
        return false;
    return out.setFromSbUtf8(sb);
}

int ClsJsonArray::getSize()
{
    CritSecExitor cs(this);
    _ovJsonNodeLock lock(m_nodeRef);
    _ovJsonValue *arr = lock.arrayValue();
    return arr ? arr->getArraySize() : 0;
}

bool ClsJsonArray::StringAt(int index, XString &out)
{
    ClsMethodScope scope(*this, "StringAt");
    out.clear();
    _ovJsonNodeLock lock(m_nodeRef);
    _ovJsonValue *arr = lock.arrayValue();
    orvane::StringBuffer sb;
    if (arr == nullptr || !arr->getElementString(index, sb))
        return false;
    return out.setFromSbUtf8(sb);
}

int ClsJsonArray::TypeAt(int index)
{
    ClsMethodScope scope(*this, "TypeAt");
    _ovJsonNodeLock lock(m_nodeRef);
    _ovJsonValue *arr = lock.arrayValue();
    return arr ? arr->getElementType(index) : -1;
}

ClsJsonObject *ClsJsonArray::ObjectAt(int index)
{
    ClsMethodScope scope(*this, "ObjectAt");
    _ovJsonNodeLock lock(m_nodeRef);
    _ovJsonValue *arr = lock.arrayValue();
    _ovJsonBase *e = arr ? arr->elementAt(index) : nullptr;
    if (e == nullptr || e->m_kind != kJsonKindObject)
        return nullptr;
    _ovWeakPtr *ref = static_cast<_ovJsonObject *>(e)->getWeakRef();
    return newHandleOn<ClsJsonObject>(ref);
}

ClsJsonArray *ClsJsonArray::ArrayAt(int index)
{
    ClsMethodScope scope(*this, "ArrayAt");
    _ovJsonNodeLock lock(m_nodeRef);
    _ovJsonValue *arr = lock.arrayValue();
    _ovJsonBase *e = arr ? arr->elementAt(index) : nullptr;
    if (e == nullptr || e->m_kind != kJsonKindValue)
        return nullptr;
    _ovJsonValue *v = static_cast<_ovJsonValue *>(e);
    if (!v->isLive() || v->m_form != kJsonFormArray)
        return nullptr;
    _ovWeakPtr *ref = v->getWeakRef();
    return newHandleOn<ClsJsonArray>(ref);
}
