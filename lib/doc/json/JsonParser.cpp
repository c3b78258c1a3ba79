// The JSON parser: a state stack (1 object, 2 member value, 3 array) and a parallel node stack
// drive one loop over the text, so nesting depth is bounded by memory, not by the call stack.
// A fresh parse stores names and strings as slices of the kept text.
#include "doc/json/JsonParser.h"

#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "doc/json/JsonNodes.h"
#include "foundation/AsciiChar.h"
#include "foundation/ByteCursor.h"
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

// Moves the cursor past the bytes that satisfy keep (to the end when all do).
template <class Keep>
void skipWhile(ByteCursor &in, Keep keep)
{
    const std::span<const unsigned char> r = in.rest();
    size_t i = 0;
    while (i < r.size() && keep(r[i]))
        ++i;
    (void)in.skip(i);  // i <= remaining
}

// Moves the cursor onto the first byte ch; false when there is none.
bool seek(ByteCursor &in, unsigned char ch)
{
    const std::span<const unsigned char> r = in.rest();
    if (r.empty())
        return false;
    const void *q = std::memchr(r.data(), ch, r.size());
    return q && in.skip(static_cast<size_t>(static_cast<const unsigned char *>(q) - r.data()));
}

// Length of the string body at the cursor (just past its opening quote) up to the closing
// quote, where a backslash takes the next byte with it; false when the text ends first.
bool quotedLength(const ByteCursor &in, size_t &len)
{
    const std::span<const unsigned char> r = in.rest();
    const unsigned char *s = r.data();
    const size_t n = r.size();
    if (n == 0)
        return false;
    const void *q = std::memchr(s, '"', n);
    if (q == nullptr)
        return false;
    const size_t qi = static_cast<size_t>(static_cast<const unsigned char *>(q) - s);
    const void *bs = std::memchr(s, '\\', qi);
    if (bs == nullptr) {
        len = qi;
        return true;
    }
    size_t i = static_cast<size_t>(static_cast<const unsigned char *>(bs) - s) + 2;  // at most qi + 1
    while (i < n && s[i] != '"')
        i += s[i] == '\\' ? 2 : 1;
    if (i >= n)
        return false;
    len = i;
    return true;
}

// Bytes from the cursor to the first stop byte; false when the text ends first.
bool unquotedLength(const ByteCursor &in, size_t &len)
{
    const std::span<const unsigned char> r = in.rest();
    size_t i = 0;
    while (i < r.size() && !kStops.stop[r[i]])
        ++i;
    if (i >= r.size())
        return false;
    len = i;
    return true;
}

// Result of one step of the Postman forms.
enum class PostmanStep { Stored, TextEnded, OutOfMemory };

class Parser {
public:
    Parser(_ovJsonDoc *doc, unsigned char *base, uint32_t size, bool fresh, bool lowerCase, bool postman)
        : m_doc(doc), m_base(base), m_in(base, size), m_fresh(fresh), m_lower(lowerCase), m_postman(postman)
    {
    }

    JsonParseStatus run(_ovJsonObject *top);

private:
    // The first len bytes at the cursor as the value's text; the cursor does not move.
    bool storeValue(_ovJsonValue *v, uint32_t len, bool quoted);
    // The first len bytes at the cursor as the member's name (lower-cased in place in a fresh
    // text); the cursor does not move.
    bool storeName(_ovJsonMember *m, uint32_t len);
    uint32_t offset() const { return static_cast<uint32_t>(m_in.data() - m_base); }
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
    PostmanStep postmanValue(_ovJsonMember *m, _ovJsonValue *v);

    _ovJsonDoc *m_doc;
    unsigned char *m_base;
    ByteCursor m_in;  // the unread text
    bool m_fresh;
    bool m_lower;
    bool m_postman;
    std::vector<uint8_t> m_states;
    std::vector<_ovJsonBase *> m_nodes;
};

bool Parser::storeValue(_ovJsonValue *v, uint32_t len, bool quoted)
{
    if (m_fresh) {
        v->setSlice(offset(), len, quoted);
        return true;
    }
    return v->setText(reinterpret_cast<const char *>(m_in.data()), len, quoted);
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
    if (!y.setFromUtf16N(lowered.data(), static_cast<uint32_t>(lowered.size())))
        return false;
    return out.append(y.getUtf8());
}

bool Parser::storeName(_ovJsonMember *m, uint32_t len)
{
    const unsigned char *p = m_in.data();
    if (m_lower && len) {
        orvane::StringBuffer lowered;
        if (!lowerCaseName(p, len, lowered))
            return false;
        if (m_fresh && lowered.length() <= len) {
            std::memcpy(m_base + offset(), lowered.getString(), lowered.length());  // our own copy of the text
            return m->setNameSlice(offset(), lowered.length());
        }
        return m->setNameCopy(lowered.getString(), lowered.length());
    }
    if (m_fresh)
        return m->setNameSlice(offset(), len);
    return m->setNameCopy(reinterpret_cast<const char *>(p), len);
}

PostmanStep Parser::postmanValue(_ovJsonMember *m, _ovJsonValue *v)
{
    const std::span<const unsigned char> r = m_in.rest();  // starts with "(" or "{{"
    if (r[0] == '(') {
        size_t q = 0;
        while (q < r.size() && r[q] != ')' && r[q] != '\r' && r[q] != '\n')
            ++q;
        if (q >= r.size())
            return PostmanStep::TextEnded;
        if (!storeValue(v, static_cast<uint32_t>(q) + 1, false))
            return PostmanStep::OutOfMemory;
        (void)m_in.skip(q + 1);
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
    // Past the next "}}", or to the end without one.
    size_t q = 2;
    while (q + 1 < r.size() && !(r[q] == '}' && r[q + 1] == '}'))
        ++q;
    (void)m_in.skip(q + 1 < r.size() ? q + 2 : r.size());
    return PostmanStep::Stored;
}

// Text that ends early is not an error: what was read stands (Ok).
JsonParseStatus Parser::run(_ovJsonObject *top)
{
    constexpr JsonParseStatus kOk = JsonParseStatus::Ok;
    constexpr JsonParseStatus kNoMemory = JsonParseStatus::OutOfMemory;
    ByteCursor &in = m_in;
    if (!seek(in, '{'))
        return kOk;
    (void)in.skip(1);
    if (!push(kStateObject, top))
        return kNoMemory;
    while (!m_states.empty()) {
        const uint8_t state = m_states.back();
        _ovJsonBase *node = m_nodes.back();
        m_states.pop_back();
        m_nodes.pop_back();
        uint8_t c = 0;
        size_t len = 0;
        if (state == kStateObject) {
            _ovJsonObject *obj = static_cast<_ovJsonObject *>(node);
            skipWhile(in, [](unsigned char b) { return b != '"' && b != '}'; });
            if (!in.u8(c))
                return kOk;
            if (c == '}')
                continue;
            if (!quotedLength(in, len))
                return kOk;
            _ovJsonMember *m = _ovJsonMember::createNew(m_doc);
            if (m == nullptr)
                return kNoMemory;
            if (!storeName(m, static_cast<uint32_t>(len)) || !obj->appendMember(m)) {
                delete m;
                return kNoMemory;
            }
            (void)in.skip(len + 1);  // the name and its closing quote
            if (!seek(in, ':'))
                return kOk;
            (void)in.skip(1);
            if (!push(kStateObject, obj) || !push(kStateMemberValue, m))
                return kNoMemory;
        } else if (state == kStateMemberValue) {
            _ovJsonMember *m = static_cast<_ovJsonMember *>(node);
            skipWhile(in, [](unsigned char b) { return isBlank(b, BlankSet::SpaceTabCrLf); });
            if (!in.peek(c))
                return kOk;
            uint8_t c1 = 0;
            if (m_postman && (c == '(' || (c == '{' && in.peek(c1, 1) && c1 == '{'))) {
                _ovJsonValue *v = newValue(false);
                if (v == nullptr)
                    return kNoMemory;
                m->m_value = v;
                const PostmanStep step = postmanValue(m, v);
                if (step != PostmanStep::Stored) {
                    m->m_value = nullptr;
                    delete v;
                    return step == PostmanStep::TextEnded ? kOk : kNoMemory;
                }
            } else if (c == '"') {
                (void)in.skip(1);
                if (!quotedLength(in, len))
                    return kOk;
                _ovJsonValue *v = newValue(true);
                if (v == nullptr)
                    return kNoMemory;
                m->m_value = v;
                if (!storeValue(v, static_cast<uint32_t>(len), true))
                    return kNoMemory;
                (void)in.skip(len + 1);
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
                (void)in.skip(1);
                if (!push(kStateObject, obj))
                    return kNoMemory;
            } else if (c == '[') {
                _ovJsonValue *v = newValue(false);
                if (v == nullptr)
                    return kNoMemory;
                m->m_value = v;
                if (!v->setEmptyArray())
                    return kNoMemory;
                (void)in.skip(1);
                if (!push(kStateArray, v))
                    return kNoMemory;
            } else {
                if (!unquotedLength(in, len))
                    return kOk;
                _ovJsonValue *v = newValue(false);
                if (v == nullptr)
                    return kNoMemory;
                m->m_value = v;
                if (!storeValue(v, static_cast<uint32_t>(len), false))
                    return kNoMemory;
                (void)in.skip(len);
            }
        } else {
            _ovJsonValue *arr = static_cast<_ovJsonValue *>(node);
            skipWhile(in, [](unsigned char b) { return isBlank(b, BlankSet::SpaceTabCrLf) || b == '|' || b == ','; });
            if (!in.peek(c))
                return kOk;
            if (c == ']' || c == '}') {
                (void)in.skip(1);
                continue;
            }
            if (c == '{') {
                _ovJsonObject *obj = _ovJsonObject::createNew(m_doc);
                if (obj == nullptr || !arr->addElementAt(-1, obj)) {
                    delete obj;
                    return kNoMemory;
                }
                (void)in.skip(1);
                if (!push(kStateArray, arr) || !push(kStateObject, obj))
                    return kNoMemory;
                continue;
            }
            _ovJsonValue *v;
            if (c == '"') {
                (void)in.skip(1);
                if (!quotedLength(in, len))
                    return kOk;
                v = newValue(true);
                if (v == nullptr)
                    return kNoMemory;
                if (!storeValue(v, static_cast<uint32_t>(len), true)) {
                    delete v;
                    return kNoMemory;
                }
                (void)in.skip(len + 1);
            } else if (c == '[') {
                v = newValue(false);
                if (v == nullptr)
                    return kNoMemory;
                if (!v->setEmptyArray()) {
                    delete v;
                    return kNoMemory;
                }
                (void)in.skip(1);
            } else {
                if (!unquotedLength(in, len))
                    return kOk;
                v = newValue(false);
                if (v == nullptr)
                    return kNoMemory;
                if (!storeValue(v, static_cast<uint32_t>(len), false)) {
                    delete v;
                    return kNoMemory;
                }
                (void)in.skip(len);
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
    NodePool::Batch batch(&doc->m_pool);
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
