// JSON path resolution. Object steps and array steps alternate in one loop (a path from outside
// may be long), creating members and elements when asked to.
#include "doc/json/JsonPath.h"

#include <cstring>

#include "doc/json/JsonNodes.h"
#include "foundation/AsciiChar.h"
#include "foundation/LogBase.h"
#include "foundation/PlainString.h"

namespace {

struct PathCtx {
    char delim;
    bool autoCreate;
    int leafKind;
    int mode;
    int i, j, k;
    LogBase &log;
};

void syntaxError(LogBase &log, const char *line, const char *dataName, const char *rest)
{
    log.logError(line);
    log.logData(dataName, rest);
}

// A member named (name, len) holding a new value of the given leaf kind, appended to obj.
bool createMember(_ovJsonObject *obj, const char *name, uint32_t len, int kind, LogBase &log)
{
    _ovJsonMember *m = _ovJsonMember::createNew(obj->doc());
    if (m == nullptr || !m->setNameCopy(name, len)) {
        log.logError("newObjectMember failure (1)");
        delete m;
        return false;
    }
    _ovJsonValue *v = _ovJsonValue::createNew(obj->doc(), kind == kJsonLeafString);
    if (v == nullptr) {
        log.logError("newObjectMember failure (2)");
        delete m;
        return false;
    }
    m->m_value = v;
    if (kind == kJsonLeafObject) {
        _ovJsonObject *o = _ovJsonObject::createNew(obj->doc());
        if (o == nullptr) {
            log.logError("newObjectMember failure (3)");
            delete m;
            return false;
        }
        v->setObject(o);
    } else if (kind == kJsonLeafArray && !v->setEmptyArray()) {
        log.logError("newObjectMember failure (2)");
        delete m;
        return false;
    }
    if (!obj->appendMember(m)) {
        log.logError("Failed to append member object.");
        delete m;
        return false;
    }
    return true;
}

// The stored (escaped) form of a member name taken from a path. An unquoted name is plain
// text and is escaped whole; a quoted one is already in escaped form, so only raw control
// bytes are escaped. Stored names are emitted as they are, so they must be valid JSON text.
bool storedName(const char *name, uint32_t len, bool quoted, orvane::StringBuffer &out)
{
    if (!quoted)
        return out.appendBytes(name, len) && out.jsonEscape();
    for (uint32_t i = 0; i < len; ++i) {
        const unsigned char b = static_cast<unsigned char>(name[i]);
        if (b >= 0x20) {
            if (!out.appendChar(static_cast<char>(b)))
                return false;
            continue;
        }
        static const char kHex[] = "0123456789abcdef";
        const char esc[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 15]};
        if (!out.appendBytes(esc, 6))
            return false;
    }
    return true;
}

}  // namespace

static _ovJsonBase *resolve(_ovJsonObject *obj, _ovJsonValue *arr, const char *p, PathCtx &c);

_ovJsonBase *navigateJsonPath(_ovJsonObject *obj, const char *path, char delim, bool autoCreate, int leafKind, int mode,
                              int i, int j, int k, LogBase &log)
{
    if (obj == nullptr || path == nullptr)
        return nullptr;
    PathCtx c{delim, autoCreate, leafKind, mode, i, j, k, log};
    return resolve(obj, nullptr, path, c);
}

_ovJsonBase *navigateJsonArrayPath(_ovJsonValue *arr, const char *path, char delim, bool autoCreate, int leafKind,
                                   int mode, int i, int j, int k, LogBase &log)
{
    if (arr == nullptr || path == nullptr)
        return nullptr;
    PathCtx c{delim, autoCreate, leafKind, mode, i, j, k, log};
    return resolve(nullptr, arr, path, c);
}

// One step per turn: an object step when obj is set, an array step when arr is set.
static _ovJsonBase *resolve(_ovJsonObject *obj, _ovJsonValue *arr, const char *p, PathCtx &c)
{
    LogBase &log = c.log;
    for (;;) {
        if (obj) {
            while (isBlank(*p, BlankSet::SpaceTabCrLf))
                ++p;
            if (*p == c.delim && *p)
                ++p;
            while (isBlank(*p, BlankSet::SpaceTabCrLf))
                ++p;
            if (*p == 0)
                return nullptr;
            const char *stepStart = p;
            const char *name;
            uint32_t nameLen;
            const bool quoted = *p == '"';
            if (quoted) {
                name = ++p;
                while (*p && *p != '"') {
                    if (*p == '\\') {
                        if (p[1] == 0) {
                            syntaxError(log, "JSON path syntax error..", "jsonPath2", stepStart);
                            return nullptr;
                        }
                        ++p;
                    }
                    ++p;
                }
                nameLen = (uint32_t)(p - name);
                if (*p == '"')
                    ++p;
            } else {
                name = p;
                while (*p && *p != c.delim && *p != '[' && *p != '\t' && *p != '\r' && *p != '\n')
                    ++p;
                nameLen = (uint32_t)(p - name);
            }
            int idx = obj->findMember(name, nameLen);
            // A name that needs escaping is also looked for, and created, in its stored form.
            orvane::StringBuffer stored;
            if (idx < 0 && !storedName(name, nameLen, quoted, stored)) {
                log.logError("newObjectMember failure (1)");
                return nullptr;
            }
            const bool differs =
                idx < 0 && (stored.length() != nameLen || std::memcmp(stored.getString(), name, nameLen) != 0);
            if (differs)
                idx = obj->findMember(stored.getString(), stored.length());
            if (idx < 0 && c.autoCreate) {
                int kind = -1;
                if (*p == 0)
                    kind = c.leafKind;
                else if (*p == c.delim)
                    kind = kJsonLeafObject;
                else if (*p == '[')
                    kind = kJsonLeafArray;
                if (kind >= 0 && createMember(obj, stored.getString(), stored.length(), kind, log))
                    idx = obj->findMember(stored.getString(), stored.length());
            }
            if (idx < 0) {
                log.logError("JSON member not found.");
                orvane::StringBuffer nm;
                nm.appendN(name, nameLen);
                log.logData("memberName", nm.getString());
                log.logData("jsonPath2", stepStart);
                return nullptr;
            }
            _ovJsonMember *m = obj->getMember(idx);
            _ovJsonValue *v = m ? m->m_value : nullptr;
            if (*p == 0) {
                if (c.mode == kJsonPathRemove) {
                    if (log.m_verbose)
                        log.logDataInt("removingMemberAt", idx);
                    obj->removeMemberAt(idx);
                    return nullptr;
                }
                if (c.mode == kJsonPathValue && v && v->m_form == kJsonFormObject)
                    return v->m_store.object;
                return v;
            }
            if (*p == c.delim) {
                if (v == nullptr || v->m_form != kJsonFormObject || v->m_store.object == nullptr) {
                    log.logError("Value expected to be an object.");
                    syntaxError(log, "JSON path syntax error..", "jsonPath2", stepStart);
                    return nullptr;
                }
                obj = v->m_store.object;
                ++p;
                continue;
            }
            if (*p == '[') {
                if (v == nullptr || v->m_form != kJsonFormArray) {
                    log.logError("Value expected to be an array.");
                    syntaxError(log, "JSON path syntax error..", "jsonPath2", stepStart);
                    return nullptr;
                }
                arr = v;
                obj = nullptr;
                continue;
            }
            log.logError("Expected a '.' or '[' char.");
            syntaxError(log, "JSON path syntax error (2).", "jsonPath2", stepStart);
            return nullptr;
        }

        // Array step.
        while (isBlank(*p, BlankSet::SpaceTabCrLf))
            ++p;
        if (*p == 0)
            return nullptr;
        if (arr == nullptr || !arr->isLive() || arr->m_form != kJsonFormArray) {
            syntaxError(log, "Not an array value", "jsonPath", p);
            return nullptr;
        }
        if (*p != '[') {
            syntaxError(log, "JSON path syntax error: Expected an opening '[' char", "jsonPath", p);
            return nullptr;
        }
        const char *close = std::strchr(p, ']');
        if (close == nullptr) {
            syntaxError(log, "Did not find closing ']' in JSON path.", "jsonPath", p);
            return nullptr;
        }
        const char *content = p + 1;
        int index;
        if (content == close || *content == '*')
            index = -1;
        else if (*content == 'i' || *content == 'I')
            index = c.i;
        else if (*content == 'j' || *content == 'J')
            index = c.j;
        else if (*content == 'k' || *content == 'K')
            index = c.k;
        else
            index = parseDecimalInt32N(content, (uint32_t)(close - content), nullptr);
        const char *rest = p;
        p = close + 1;
        while (isBlank(*p, BlankSet::SpaceTabCrLf))
            ++p;
        _ovJsonBase *e = index >= 0 ? arr->elementAt(index) : nullptr;
        if (e == nullptr) {
            if (!c.autoCreate) {
                log.logError("JSON array index out-of-bounds");
                log.logDataInt("index", index);
                log.logData("jsonPath", rest);
                return nullptr;
            }
            // Auto-create appends, whatever the index said.
            if (*p == 0) {
                _ovJsonValue *nv = _ovJsonValue::createNew(arr->doc(), true);
                if (nv == nullptr) {
                    log.logError("Failed to auto-create array value. (1)");
                    return nullptr;
                }
                if (!arr->addElementAt(-1, nv)) {
                    delete nv;
                    log.logError("Failed to auto-create array value. (2)");
                    return nullptr;
                }
                e = nv;
            } else if (*p == c.delim) {
                _ovJsonObject *no = _ovJsonObject::createNew(arr->doc());
                if (no == nullptr) {
                    log.logError("Failed to auto-create array object.");
                    return nullptr;
                }
                if (!arr->addElementAt(-1, no)) {
                    delete no;
                    log.logError("Failed to auto-create array object. (2)");
                    return nullptr;
                }
                e = no;
            } else if (*p == '[') {
                _ovJsonValue *nv = _ovJsonValue::createNew(arr->doc(), false);
                if (nv == nullptr) {
                    log.logError("Failed to auto-create sub-array.");
                    return nullptr;
                }
                if (!nv->setEmptyArray()) {
                    delete nv;
                    log.logError("ensureArray failed.");
                    return nullptr;
                }
                if (!arr->addElementAt(-1, nv)) {
                    delete nv;
                    log.logError("Failed to auto-create sub-array. (2)");
                    return nullptr;
                }
                e = nv;
            } else {
                syntaxError(log, "invalid path during auto-create (2)", "jsonPath", rest);
                return nullptr;
            }
        }
        if (*p == 0) {
            if (e->m_kind == kJsonKindObject || e->m_kind == kJsonKindValue)
                return e;
            log.logError("Unexpected JSON object type");
            log.logDataInt("objType", e->m_kind);
            return nullptr;
        }
        if (*p == c.delim && e->m_kind == kJsonKindObject) {
            obj = static_cast<_ovJsonObject *>(e);
            arr = nullptr;
            ++p;
            continue;
        }
        if (*p == '[' && e->m_kind == kJsonKindValue) {
            arr = static_cast<_ovJsonValue *>(e);
            continue;
        }
        if (*p == c.delim)
            log.logError("JSON path error: expected an object.");
        else if (*p == '[')
            log.logError("JSON path error: expected an array.");
        log.logError("Expected a '.' or '[' char.");
        syntaxError(log, "JSON path syntax error (1).", "jsonPath", rest);
        return nullptr;
    }
}
