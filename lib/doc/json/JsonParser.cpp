// The JSON parser: a state stack (1 object, 2 member value, 3 array) and a parallel node stack
// drive one loop over the text, so nesting depth is bounded by memory, not by the call stack.
// A fresh parse stores names and strings as slices of the kept text.
#include "doc/json/JsonParser.h"

#include <cstring>
#include <new>
#include <vector>

#include "doc/json/JsonNodes.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "text/UnicodeTransform.h"

namespace {

enum : uint8_t { kStateObject = 1, kStateMemberValue = 2, kStateArray = 3 };

// Bytes that end an unquoted value: whitespace, ",", "]" and "}".
struct StopTable {
    bool stop[256];
    StopTable() : stop()
    {
        for (unsigned char c : {' ', '\t', '\r', '\n', ',', ']', '}'})
            stop[c] = true;
    }
};
const StopTable kStops;

inline bool isWs(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Result of one step of the Postman forms.
enum class PostmanStep { Stored, TextEnded, OutOfMemory };

class Parser {
public:
    Parser(_ovJsonDoc *doc, unsigned char *base, uint32_t size, bool fresh, bool lowerCase, bool postman)
        : m_doc(doc), m_base(base), m_end(base + size), m_fresh(fresh), m_lower(lowerCase), m_postman(postman)
    {
    }

    JsonParseStatus run(_ovJsonObject *top);

private:
    // Position of the closing quote of a string whose first byte is at p; null when cut off.
    const unsigned char *closingQuote(const unsigned char *p) const;
    // Position of the first stop byte from p; null when the text ends first.
    const unsigned char *unquotedEnd(const unsigned char *p) const
    {
        while (p < m_end && !kStops.stop[*p])
            ++p;
        return p < m_end ? p : nullptr;
    }
    bool storeValue(_ovJsonValue *v, const unsigned char *p, uint32_t len, bool quoted);
    bool storeName(_ovJsonMember *m, unsigned char *p, uint32_t len);
    // Null when memory runs out.
    _ovJsonValue *newValue(bool quoted) { return _ovJsonValue::createNew(m_doc, quoted); }
    // False when the stacks cannot grow.
    bool push(uint8_t state, _ovJsonBase *node)
    {
        try {
            m_states.push_back(state);
            m_nodes.push_back(node);
        } catch (const std::bad_alloc &) {
            if (m_states.size() > m_nodes.size())
                m_states.pop_back();
            return false;
        }
        return true;
    }
    // Postman forms of a member value.
    PostmanStep postmanValue(_ovJsonMember *m, _ovJsonValue *v, const unsigned char *&p);

    _ovJsonDoc *m_doc;
    unsigned char *m_base;
    const unsigned char *m_end;
    bool m_fresh;
    bool m_lower;
    bool m_postman;
    std::vector<uint8_t> m_states;
    std::vector<_ovJsonBase *> m_nodes;
};

const unsigned char *Parser::closingQuote(const unsigned char *p) const
{
    while (p < m_end) {
        const unsigned char *q = static_cast<const unsigned char *>(std::memchr(p, '"', (size_t)(m_end - p)));
        if (q == nullptr)
            return nullptr;
        const unsigned char *bs = static_cast<const unsigned char *>(std::memchr(p, '\\', (size_t)(q - p)));
        if (bs == nullptr)
            return q;
        // A backslash takes the next byte with it.
        p = bs + 2;
        while (p < m_end && *p != '"') {
            if (*p == '\\')
                ++p;
            ++p;
        }
        if (p < m_end && *p == '"')
            return p;
        if (p >= m_end)
            return nullptr;
    }
    return nullptr;
}

bool Parser::storeValue(_ovJsonValue *v, const unsigned char *p, uint32_t len, bool quoted)
{
    if (m_fresh) {
        v->setSlice((uint32_t)(p - m_base), len, quoted);
        return true;
    }
    return v->setText(reinterpret_cast<const char *>(p), len, quoted);
}

bool lowerCaseName(const unsigned char *p, uint32_t len, orvane::StringBuffer &out)
{
    bool ascii = true;
    for (uint32_t i = 0; i < len; ++i)
        if (p[i] >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        if (!out.appendN(p, len))
            return false;
        out.toLowerCase();
        return true;
    }
    XString x;
    if (!x.setFromUtf8N(reinterpret_cast<const char *>(p), len))
        return false;
    const char16_t *units = x.getUtf16();
    std::u16string lowered(units);
    for (char16_t &u : lowered)
        u = ucs2ToLower(u);
    XString y;
    if (!y.setFromUtf16N(lowered.data(), (uint32_t)lowered.size()))
        return false;
    return out.append(y.getUtf8());
}

bool Parser::storeName(_ovJsonMember *m, unsigned char *p, uint32_t len)
{
    if (m_lower && len) {
        orvane::StringBuffer lowered;
        if (!lowerCaseName(p, len, lowered))
            return false;
        if (m_fresh && lowered.length() <= len) {
            std::memcpy(p, lowered.getString(), lowered.length());
            return m->setNameSlice((uint32_t)(p - m_base), lowered.length());
        }
        return m->setNameCopy(lowered.getString(), lowered.length());
    }
    if (m_fresh)
        return m->setNameSlice((uint32_t)(p - m_base), len);
    return m->setNameCopy(reinterpret_cast<const char *>(p), len);
}

PostmanStep Parser::postmanValue(_ovJsonMember *m, _ovJsonValue *v, const unsigned char *&p)
{
    if (*p == '(') {
        const unsigned char *q = p;
        while (q < m_end && *q != ')' && *q != '\r' && *q != '\n')
            ++q;
        if (q >= m_end)
            return PostmanStep::TextEnded;
        if (!storeValue(v, p, (uint32_t)(q - p) + 1, false))
            return PostmanStep::OutOfMemory;
        p = q + 1;
        return PostmanStep::Stored;
    }
    // "{{": an id placeholder becomes a number, anything else a quoted {{name}}.
    uint32_t nameLen = 0;
    const char *name = m->nameBytes(nameLen);
    orvane::StringBuffer text;
    const bool isId = nameLen >= 2 && (name[nameLen - 2] == 'I' || name[nameLen - 2] == 'i') &&
                      (name[nameLen - 1] == 'D' || name[nameLen - 1] == 'd');
    bool ok;
    if (isId)
        ok = v->setText("123", 3, false);
    else
        ok = text.append("{{") && text.appendN(name, nameLen) && text.append("}}") &&
             v->setText(text.getString(), text.length(), true);
    if (!ok)
        return PostmanStep::OutOfMemory;
    const unsigned char *q = p + 2;
    while (q + 1 < m_end && !(q[0] == '}' && q[1] == '}'))
        ++q;
    p = q + 1 < m_end ? q + 2 : m_end;
    return PostmanStep::Stored;
}

// Text that ends early is not an error: what was read stands (Ok).
JsonParseStatus Parser::run(_ovJsonObject *top)
{
    constexpr JsonParseStatus kOk = JsonParseStatus::Ok;
    constexpr JsonParseStatus kNoMemory = JsonParseStatus::OutOfMemory;
    const unsigned char *p = m_base;
    p = p ? static_cast<const unsigned char *>(std::memchr(p, '{', (size_t)(m_end - p))) : nullptr;
    if (p == nullptr)
        return kOk;
    ++p;
    if (!push(kStateObject, top))
        return kNoMemory;
    while (!m_states.empty()) {
        const uint8_t state = m_states.back();
        _ovJsonBase *node = m_nodes.back();
        m_states.pop_back();
        m_nodes.pop_back();
        if (state == kStateObject) {
            _ovJsonObject *obj = static_cast<_ovJsonObject *>(node);
            while (p < m_end && *p != '"' && *p != '}')
                ++p;
            if (p >= m_end)
                return kOk;
            if (*p == '}') {
                ++p;
                continue;
            }
            const unsigned char *close = closingQuote(p + 1);
            if (close == nullptr)
                return kOk;
            _ovJsonMember *m = _ovJsonMember::createNew(m_doc);
            if (m == nullptr)
                return kNoMemory;
            if (!storeName(m, const_cast<unsigned char *>(p + 1), (uint32_t)(close - p - 1)) ||
                !obj->appendMember(m)) {
                delete m;
                return kNoMemory;
            }
            p = close + 1;
            p = static_cast<const unsigned char *>(std::memchr(p, ':', (size_t)(m_end - p)));
            if (p == nullptr)
                return kOk;
            ++p;
            if (!push(kStateObject, obj) || !push(kStateMemberValue, m))
                return kNoMemory;
        } else if (state == kStateMemberValue) {
            _ovJsonMember *m = static_cast<_ovJsonMember *>(node);
            while (p < m_end && isWs(*p))
                ++p;
            if (p >= m_end)
                return kOk;
            const unsigned char c = *p;
            if (m_postman && (c == '(' || (c == '{' && p + 1 < m_end && p[1] == '{'))) {
                _ovJsonValue *v = newValue(false);
                if (v == nullptr)
                    return kNoMemory;
                m->m_value = v;
                const PostmanStep step = postmanValue(m, v, p);
                if (step != PostmanStep::Stored) {
                    m->m_value = nullptr;
                    delete v;
                    return step == PostmanStep::TextEnded ? kOk : kNoMemory;
                }
            } else if (c == '"') {
                const unsigned char *close = closingQuote(p + 1);
                if (close == nullptr)
                    return kOk;
                _ovJsonValue *v = newValue(true);
                if (v == nullptr)
                    return kNoMemory;
                m->m_value = v;
                if (!storeValue(v, p + 1, (uint32_t)(close - p - 1), true))
                    return kNoMemory;
                p = close + 1;
            } else if (c == '{') {
                _ovJsonObject *obj = _ovJsonObject::createNew(m_doc);
                if (obj == nullptr)
                    return kNoMemory;
                _ovJsonValue *v = _ovJsonValue::createNew(m_doc, false);
                if (v == nullptr) {
                    delete obj;
                    return kNoMemory;
                }
                v->setObject(obj);
                m->m_value = v;
                ++p;
                if (!push(kStateObject, obj))
                    return kNoMemory;
            } else if (c == '[') {
                _ovJsonValue *v = newValue(false);
                if (v == nullptr)
                    return kNoMemory;
                m->m_value = v;
                if (!v->setEmptyArray())
                    return kNoMemory;
                ++p;
                if (!push(kStateArray, v))
                    return kNoMemory;
            } else {
                const unsigned char *e = unquotedEnd(p);
                if (e == nullptr)
                    return kOk;
                _ovJsonValue *v = newValue(false);
                if (v == nullptr)
                    return kNoMemory;
                m->m_value = v;
                if (!storeValue(v, p, (uint32_t)(e - p), false))
                    return kNoMemory;
                p = e;
            }
        } else {
            _ovJsonValue *arr = static_cast<_ovJsonValue *>(node);
            while (p < m_end && (isWs(*p) || *p == '|' || *p == ','))
                ++p;
            if (p >= m_end)
                return kOk;
            const unsigned char c = *p;
            if (c == ']' || c == '}') {
                ++p;
                continue;
            }
            if (c == '{') {
                _ovJsonObject *obj = _ovJsonObject::createNew(m_doc);
                if (obj == nullptr || !arr->addElementAt(-1, obj)) {
                    delete obj;
                    return kNoMemory;
                }
                ++p;
                if (!push(kStateArray, arr) || !push(kStateObject, obj))
                    return kNoMemory;
                continue;
            }
            _ovJsonValue *v;
            if (c == '"') {
                const unsigned char *close = closingQuote(p + 1);
                if (close == nullptr)
                    return kOk;
                v = newValue(true);
                if (v == nullptr)
                    return kNoMemory;
                if (!storeValue(v, p + 1, (uint32_t)(close - p - 1), true)) {
                    delete v;
                    return kNoMemory;
                }
                p = close + 1;
            } else if (c == '[') {
                v = newValue(false);
                if (v == nullptr)
                    return kNoMemory;
                if (!v->setEmptyArray()) {
                    delete v;
                    return kNoMemory;
                }
                ++p;
            } else {
                const unsigned char *e = unquotedEnd(p);
                if (e == nullptr)
                    return kOk;
                v = newValue(false);
                if (v == nullptr)
                    return kNoMemory;
                if (!storeValue(v, p, (uint32_t)(e - p), false)) {
                    delete v;
                    return kNoMemory;
                }
                p = e;
            }
            if (!arr->addElementAt(-1, v)) {
                delete v;
                return kNoMemory;
            }
            if (!push(kStateArray, arr) || (c == '[' && !push(kStateArray, v)))
                return kNoMemory;
        }
    }
    return kOk;
}

}  // namespace

bool parseJsonDoc(_ovJsonDoc *doc, DataBuffer &text, bool moveText, _ovJsonObject *target, bool lowerCaseNames,
                  LogBase &log)
{
    LogContextExitor ctx(log, "parseJsonDoc");
    if (doc == nullptr)
        return false;
    const bool postman = log.m_options.containsSubstringNoCase("PostmanVariables");
    if (target == nullptr) {
        if (!doc->resetRoot())
            return false;
        if (moveText)
            doc->m_text.takeBuffer(text);
        else if (!doc->m_text.append(text.getData(), text.getSize()))
            return false;
        Parser parser(doc, doc->m_text.getData(), doc->m_text.getSize(), true, lowerCaseNames, postman);
        return parser.run(doc->m_root) == JsonParseStatus::Ok;
    }
    if (target->m_members == nullptr && !target->clearMembers())
        return false;
    Parser parser(doc, text.getData(), text.getSize(), false, lowerCaseNames, postman);
    return parser.run(target) == JsonParseStatus::Ok;
}

const char *jsonParseStatusText(JsonParseStatus s)
{
    switch (s) {
    case JsonParseStatus::Ok: return "ok";
    case JsonParseStatus::OutOfMemory: return "out of memory";
    }
    return "unknown JSON parse status";
}
