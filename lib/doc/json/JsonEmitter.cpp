// The JSON emitter: objects, arrays and values written compact or indented, with omit-empty and
// variable substitution. Recursion is one call per nesting level, bounded by kJsonMaxEmitDepth.
#include "doc/json/JsonEmitter.h"

#include <cstring>

#include "doc/json/JsonNodes.h"
#include "foundation/_ovHashMap.h"

namespace {

bool emitObj(const _ovJsonObject *obj, orvane::StringBuffer &out, _ovJsonEmitOptions &opts, int depth);
bool emitArr(const _ovJsonValue *value, orvane::StringBuffer &out, _ovJsonEmitOptions &opts, int depth);
bool emitVal(const _ovJsonValue *value, orvane::StringBuffer &out, _ovJsonEmitOptions &opts, bool *isEmpty, int depth);

inline bool lineBreak(orvane::StringBuffer &out, const _ovJsonEmitOptions &opts)
{
    return opts.crlf ? out.appendTwoChars('\r', '\n') : out.appendChar('\n');
}

inline bool indent(orvane::StringBuffer &out, const _ovJsonEmitOptions &opts)
{
    return opts.indentLevel <= 0 || out.appendCharN(' ', (uint32_t)opts.indentLevel * 2);
}

// Drops a trailing LF, then a trailing CR.
inline void dropLineBreak(orvane::StringBuffer &out)
{
    if (out.lastChar() == '\n')
        out.shorten(1);
    if (out.lastChar() == '\r')
        out.shorten(1);
}

// Drops a "," left behind by members removed after it; indented output has the comma before the
// line break, which must go too or the text would not be JSON.
void dropTrailingComma(orvane::StringBuffer &out, const _ovJsonEmitOptions &opts)
{
    if (out.lastChar() == ',') {
        out.shorten(1);
        return;
    }
    if (opts.compact)
        return;
    const uint32_t n = out.length();
    const uint32_t lb = opts.crlf ? 2 : 1;
    if (n > lb && out.charAt(n - lb - 1) == ',' && out.lastChar() == '\n') {
        out.shorten(lb + 1);
        lineBreak(out, opts);
    }
}

// An item that could not be written: its partial text goes and the indentation steps back
// out of the container, which then fails as a whole.
bool abandonItem(orvane::StringBuffer &out, uint32_t mark, _ovJsonEmitOptions &opts)
{
    out.truncateTo(mark);
    if (!opts.compact)
        --opts.indentLevel;
    return false;
}

// Closes a container whose items are written: the last comma goes, the indentation steps
// back, then the closing character and its line break.
bool closeContainer(orvane::StringBuffer &out, _ovJsonEmitOptions &opts, char close)
{
    dropTrailingComma(out, opts);
    if (!opts.compact) {
        --opts.indentLevel;
        if (!indent(out, opts))
            return false;
    }
    return out.appendChar(close) && (opts.compact || lineBreak(out, opts));
}

bool emitObj(const _ovJsonObject *obj, orvane::StringBuffer &out, _ovJsonEmitOptions &opts, int depth)
{
    if (obj == nullptr || !obj->isValidObject() || obj->m_kind != kJsonKindObject)
        return false;
    if (depth >= kJsonMaxEmitDepth)
        return false;
    if (!opts.compact && out.lastChar() == '\n' && !indent(out, opts))
        return false;
    if (!out.appendChar('{'))
        return false;
    const int n = obj->getNumMembers();
    if (n == 0)
        return out.appendChar('}');
    if (!opts.compact) {
        if (!lineBreak(out, opts))
            return false;
        ++opts.indentLevel;
    }
    for (int i = 0; i < n; ++i) {
        const uint32_t mark = out.length();
        const _ovJsonMember *m = static_cast<const _ovJsonMember *>(obj->m_members.items[i]);
        if (m == nullptr || !m->isValidObject())
            continue;
        uint32_t nameLen = 0;
        const char *name = m->nameBytes(nameLen);
        bool ok = name != nullptr && (opts.compact || indent(out, opts)) && out.appendChar('"') &&
                  out.appendBytes(name, nameLen) && out.appendTwoChars('"', ':') &&
                  (opts.compact || out.appendChar(' '));
        if (ok && m->m_value == nullptr) {
            out.truncateTo(mark);
            continue;
        }
        bool empty = false;
        ok = ok && emitVal(m->m_value, out, opts, &empty, depth + 1);
        if (!ok)
            return abandonItem(out, mark, opts);
        if (opts.omitEmpty && empty) {
            out.truncateTo(mark);
            continue;
        }
        dropLineBreak(out);
        if ((i + 1 < n && !out.appendChar(',')) || (!opts.compact && !lineBreak(out, opts)))
            return abandonItem(out, mark, opts);
    }
    return closeContainer(out, opts, '}');
}

bool emitArr(const _ovJsonValue *value, orvane::StringBuffer &out, _ovJsonEmitOptions &opts, int depth)
{
    if (value == nullptr || !value->isLive() || value->m_form != kJsonFormArray)
        return false;
    if (depth >= kJsonMaxEmitDepth)
        return false;
    if (!opts.compact && out.lastChar() == '\n' && !indent(out, opts))
        return false;
    if (!out.appendChar('['))
        return false;
    if (!opts.compact) {
        if (!lineBreak(out, opts))
            return false;
        ++opts.indentLevel;
    }
    const _ovJsonSlots &list = value->m_store.array;
    const int n = list.size;
    for (int i = 0; i < n; ++i) {
        const uint32_t mark = out.length();
        const _ovJsonBase *e = list.items[i];
        if (e == nullptr)
            continue;
        bool ok = opts.compact || indent(out, opts);
        if (e->m_kind == kJsonKindObject)
            ok = ok && emitObj(static_cast<const _ovJsonObject *>(e), out, opts, depth + 1);
        else if (e->m_kind == kJsonKindValue)
            ok = ok && emitVal(static_cast<const _ovJsonValue *>(e), out, opts, nullptr, depth + 1);
        else
            ok = false;
        if (ok) {
            dropLineBreak(out);
            ok = (i + 1 >= n || out.appendChar(',')) && (opts.compact || lineBreak(out, opts));
        }
        if (!ok)
            return abandonItem(out, mark, opts);
    }
    return closeContainer(out, opts, ']');
}

bool emitVal(const _ovJsonValue *value, orvane::StringBuffer &out, _ovJsonEmitOptions &opts, bool *isEmpty, int depth)
{
    if (isEmpty)
        *isEmpty = false;
    if (value == nullptr || !value->isLive())
        return false;
    if (value->m_form == kJsonFormArray) {
        if (isEmpty)
            *isEmpty = value->getArraySize() == 0;
        return emitArr(value, out, opts, depth);
    }
    if (value->m_form == kJsonFormObject) {
        if (isEmpty)
            *isEmpty = value->m_store.object == nullptr || value->m_store.object->getNumMembers() == 0;
        return emitObj(value->m_store.object, out, opts, depth);
    }
    uint32_t len = 0;
    const char *b = value->textBytes(len);
    if (b == nullptr)
        return false;
    if (!value->m_quoted)
        return out.appendBytes(b, len);
    if (opts.substitute && opts.vars) {
        orvane::StringBuffer text;
        if (!text.appendBytes(b, len))
            return false;
        const bool bare = (text.beginsWith("{$i.") || text.beginsWith("{$b.")) && text.endsWith("}");
        if (!jsonSubstituteVariables(text, *opts.vars))
            return false;
        if (isEmpty)
            *isEmpty = text.length() == 0;
        if (bare)
            return out.appendSb(text);
        return out.appendChar('"') && out.appendSb(text) && out.appendChar('"');
    }
    if (isEmpty)
        *isEmpty = len == 0;
    return out.appendChar('"') && out.appendBytes(b, len) && out.appendChar('"');
}

}  // namespace

void initJsonEmitOptions(_ovJsonEmitOptions &opts)
{
    opts.compact = 1;
    opts.crlf = 1;
    opts.indentLevel = 0;
    opts.substitute = 0;
    opts.omitEmpty = 0;
    opts.vars = nullptr;
}

bool emitJsonObject(const _ovJsonObject *obj, orvane::StringBuffer &out, _ovJsonEmitOptions &opts)
{
    return emitObj(obj, out, opts, 0);
}

bool emitJsonArray(const _ovJsonValue *value, orvane::StringBuffer &out, _ovJsonEmitOptions &opts)
{
    return emitArr(value, out, opts, 0);
}

bool emitJsonValue(const _ovJsonValue *value, orvane::StringBuffer &out, _ovJsonEmitOptions &opts, bool *isEmpty)
{
    return emitVal(value, out, opts, isEmpty, 0);
}

bool jsonSubstituteVariables(orvane::StringBuffer &text, const _ovHashMap &vars)
{
    if (text.findSubstring("{$") == nullptr)
        return true;
    orvane::StringBuffer result;
    const char *s = text.getString();
    const uint32_t n = text.length();
    uint32_t i = 0;
    while (i < n) {
        const char *open = static_cast<const char *>(std::memchr(s + i, '{', n - i));
        if (open == nullptr) {
            if (!result.appendN(s + i, n - i))
                return false;
            break;
        }
        const uint32_t at = (uint32_t)(open - s);
        if (!result.appendN(s + i, at - i))
            return false;
        const char *close = (at + 1 < n && s[at + 1] == '$')
                                ? static_cast<const char *>(std::memchr(open + 2, '}', n - at - 2))
                                : nullptr;
        if (close == nullptr) {
            if (!result.appendChar('{'))
                return false;
            i = at + 1;
            continue;
        }
        uint32_t nameStart = at + 2;
        // {$x.name}: the type letter and its dot are skipped.
        if (nameStart + 1 < (uint32_t)(close - s) && s[nameStart + 1] == '.')
            nameStart += 2;
        orvane::StringBuffer name;
        orvane::StringBuffer value;
        if (!name.appendN(s + nameStart, (uint32_t)(close - s) - nameStart))
            return false;
        if (vars.hashLookupString(name.getString(), value)) {
            if (!result.appendSb(value))
                return false;
        } else if (!result.appendN(open, (uint32_t)(close - open) + 1)) {
            return false;
        }
        i = (uint32_t)(close - s) + 1;
    }
    return text.setSb(result);
}
