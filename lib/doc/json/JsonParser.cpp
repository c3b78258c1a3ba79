// The JSON parser: a stack of open objects and arrays drives one loop over the text, so nesting
// depth is bounded by memory, not by the call stack; scalars are stored without touching the
// stack. The children of open containers wait on a second stack and move into a slot array of
// their exact count when the container closes. A fresh parse stores names and strings as slices
// of the kept text.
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

enum : uint8_t { kStateObject = 1, kStateArray = 3 };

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

// Index of the first '"' or backslash in s[0, n), or n. Eight bytes per step: a byte equal to
// either one makes the word test fire (never a miss; a false hit only past a real one), and the
// bytes of that word are then looked at one by one.
size_t quoteOrBackslash(const unsigned char *s, size_t n)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, s + i, 8);
        const uint64_t q = w ^ (kOnes * '"');
        const uint64_t b = w ^ (kOnes * '\\');
        if ((((q - kOnes) & ~q) | ((b - kOnes) & ~b)) & kHigh)
            break;
    }
    for (; i < n; ++i)
        if (s[i] == '"' || s[i] == '\\')
            return i;
    return n;
}

// Length of the string body at the cursor (just past its opening quote) up to the closing
// quote, where a backslash takes the next byte with it; false when the text ends first.
bool quotedLength(const ByteCursor &in, size_t &len)
{
    const std::span<const unsigned char> r = in.rest();
    const unsigned char *s = r.data();
    const size_t n = r.size();
    size_t i = 0;
    for (;;) {
        i += quoteOrBackslash(s + i, n - i);
        if (i >= n)
            return false;
        if (s[i] == '"') {
            len = i;
            return true;
        }
        i += 2;  // the backslash and the byte it takes
        if (i >= n)
            return false;
    }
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
    static constexpr JsonParseStatus kOk = JsonParseStatus::Ok;
    static constexpr JsonParseStatus kNoMemory = JsonParseStatus::OutOfMemory;
    // How a body or value ended: its closing byte (or a scalar) was read, a container was opened
    // on the stack, or the parse stops.
    enum class Step { Closed, Opened, TextEnded, OutOfMemory };
    struct Open {
        uint8_t state;
        _ovJsonBase *node;
        size_t firstKid;  // where the container's children start on m_kids
    };
    // Members of the innermost open object until its closing "}" or until a member's value
    // opens a container.
    Step objectBody();
    // One member value; a container is pushed as Opened.
    Step memberValue(_ovJsonMember *m);
    // Elements of the innermost open array until its closing "]" (or "}") or until an element
    // opens a container.
    Step arrayBody();
    // The first len bytes at the cursor as the value's text; the cursor does not move.
    bool storeValue(_ovJsonValue *v, uint32_t len, bool quoted);
    // The first len bytes at the cursor as the member's name (lower-cased in place in a fresh
    // text); the cursor does not move.
    bool storeName(_ovJsonMember *m, uint32_t len);
    uint32_t offset() const { return static_cast<uint32_t>(m_in.data() - m_base); }
    // Null when memory runs out.
    _ovJsonValue *newValue(bool quoted) { return _ovJsonValue::createNew(m_doc, quoted); }
    // False when the stack cannot grow.
    bool push(uint8_t state, _ovJsonBase *node)
    {
        try {
            m_open.push_back(Open{state, node, m_kids.size()});
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }
    // A child of the innermost open container; false (the node not taken) when out of memory.
    bool pushKid(_ovJsonBase *node)
    {
        try {
            m_kids.push_back(node);
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }
    // Hands the innermost container its children and takes it off the stack; false when out of
    // memory (the children are then freed).
    bool close();
    // Closes every container still open, so that what was read stands; the status, or
    // OutOfMemory when a close failed.
    JsonParseStatus finish(JsonParseStatus status);
    // Postman forms of a member value.
    PostmanStep postmanValue(_ovJsonMember *m, _ovJsonValue *v);

    _ovJsonDoc *m_doc;
    unsigned char *m_base;
    ByteCursor m_in;  // the unread text
    bool m_fresh;
    bool m_lower;
    bool m_postman;
    std::vector<Open> m_open;
    std::vector<_ovJsonBase *> m_kids;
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

bool Parser::close()
{
    const Open open = m_open.back();
    m_open.pop_back();
    _ovJsonBase *const *kids = m_kids.data() + open.firstKid;
    const size_t n = m_kids.size() - open.firstKid;
    bool ok = true;
    if (n) {
        ok = open.state == kStateObject ? static_cast<_ovJsonObject *>(open.node)->appendMembers(kids, n)
                                        : static_cast<_ovJsonValue *>(open.node)->appendElements(kids, n);
        if (!ok)
            for (size_t i = 0; i < n; ++i)
                jsonFreeNode(kids[i]);
    }
    m_kids.resize(open.firstKid);
    return ok;
}

JsonParseStatus Parser::finish(JsonParseStatus status)
{
    while (!m_open.empty())
        if (!close())
            status = kNoMemory;
    return status;
}

// Text that ends early is not an error: what was read stands (Ok).
JsonParseStatus Parser::run(_ovJsonObject *top)
{
    ByteCursor &in = m_in;
    if (!seek(in, '{'))
        return kOk;
    (void)in.skip(1);
    if (!push(kStateObject, top))
        return kNoMemory;
    while (!m_open.empty()) {
        const Step step = m_open.back().state == kStateObject ? objectBody() : arrayBody();
        if (step == Step::Opened)
            continue;
        if (step != Step::Closed)
            return finish(step == Step::TextEnded ? kOk : kNoMemory);
        if (!close())
            return finish(kNoMemory);
    }
    return kOk;
}

Parser::Step Parser::objectBody()
{
    ByteCursor &in = m_in;
    for (;;) {
        uint8_t c = 0;
        size_t len = 0;
        skipWhile(in, [](unsigned char b) { return b != '"' && b != '}'; });
        if (!in.u8(c))
            return Step::TextEnded;
        if (c == '}')
            return Step::Closed;
        if (!quotedLength(in, len))
            return Step::TextEnded;
        _ovJsonMember *m = _ovJsonMember::createNew(m_doc);
        if (m == nullptr)
            return Step::OutOfMemory;
        if (!storeName(m, static_cast<uint32_t>(len)) || !pushKid(m)) {
            delete m;
            return Step::OutOfMemory;
        }
        (void)in.skip(len + 1);  // the name and its closing quote
        if (!seek(in, ':'))
            return Step::TextEnded;
        (void)in.skip(1);
        const Step step = memberValue(m);
        if (step != Step::Closed)
            return step;
    }
}

Parser::Step Parser::memberValue(_ovJsonMember *m)
{
    ByteCursor &in = m_in;
    uint8_t c = 0;
    size_t len = 0;
    skipWhile(in, [](unsigned char b) { return isBlank(b, BlankSet::SpaceTabCrLf); });
    if (!in.peek(c))
        return Step::TextEnded;
    uint8_t c1 = 0;
    if (m_postman && (c == '(' || (c == '{' && in.peek(c1, 1) && c1 == '{'))) {
        _ovJsonValue *v = newValue(false);
        if (v == nullptr)
            return Step::OutOfMemory;
        m->m_value = v;
        const PostmanStep step = postmanValue(m, v);
        if (step != PostmanStep::Stored) {
            m->m_value = nullptr;
            delete v;
            return step == PostmanStep::TextEnded ? Step::TextEnded : Step::OutOfMemory;
        }
        return Step::Closed;
    }
    if (c == '"') {
        (void)in.skip(1);
        if (!quotedLength(in, len))
            return Step::TextEnded;
        _ovJsonValue *v = newValue(true);
        if (v == nullptr)
            return Step::OutOfMemory;
        m->m_value = v;
        if (!storeValue(v, static_cast<uint32_t>(len), true))
            return Step::OutOfMemory;
        (void)in.skip(len + 1);
        return Step::Closed;
    }
    if (c == '{') {
        _ovJsonObject *obj = _ovJsonObject::createNew(m_doc);
        if (obj == nullptr)
            return Step::OutOfMemory;
        _ovJsonValue *v = _ovJsonValue::createNew(m_doc, false);
        if (v == nullptr) {
            delete obj;
            return Step::OutOfMemory;
        }
        v->setObject(obj);
        m->m_value = v;
        (void)in.skip(1);
        return push(kStateObject, obj) ? Step::Opened : Step::OutOfMemory;
    }
    if (c == '[') {
        _ovJsonValue *v = newValue(false);
        if (v == nullptr)
            return Step::OutOfMemory;
        m->m_value = v;
        if (!v->setEmptyArray())
            return Step::OutOfMemory;
        (void)in.skip(1);
        return push(kStateArray, v) ? Step::Opened : Step::OutOfMemory;
    }
    if (!unquotedLength(in, len))
        return Step::TextEnded;
    _ovJsonValue *v = newValue(false);
    if (v == nullptr)
        return Step::OutOfMemory;
    m->m_value = v;
    if (!storeValue(v, static_cast<uint32_t>(len), false))
        return Step::OutOfMemory;
    (void)in.skip(len);
    return Step::Closed;
}

Parser::Step Parser::arrayBody()
{
    ByteCursor &in = m_in;
    for (;;) {
        uint8_t c = 0;
        size_t len = 0;
        skipWhile(in, [](unsigned char b) { return isBlank(b, BlankSet::SpaceTabCrLf) || b == '|' || b == ','; });
        if (!in.peek(c))
            return Step::TextEnded;
        if (c == ']' || c == '}') {
            (void)in.skip(1);
            return Step::Closed;
        }
        if (c == '{') {
            _ovJsonObject *obj = _ovJsonObject::createNew(m_doc);
            if (obj == nullptr || !pushKid(obj)) {
                delete obj;
                return Step::OutOfMemory;
            }
            (void)in.skip(1);
            return push(kStateObject, obj) ? Step::Opened : Step::OutOfMemory;
        }
        _ovJsonValue *v;
        if (c == '"') {
            (void)in.skip(1);
            if (!quotedLength(in, len))
                return Step::TextEnded;
            v = newValue(true);
            if (v == nullptr)
                return Step::OutOfMemory;
            if (!storeValue(v, static_cast<uint32_t>(len), true)) {
                delete v;
                return Step::OutOfMemory;
            }
            (void)in.skip(len + 1);
        } else if (c == '[') {
            v = newValue(false);
            if (v == nullptr)
                return Step::OutOfMemory;
            if (!v->setEmptyArray()) {
                delete v;
                return Step::OutOfMemory;
            }
            (void)in.skip(1);
        } else {
            if (!unquotedLength(in, len))
                return Step::TextEnded;
            v = newValue(false);
            if (v == nullptr)
                return Step::OutOfMemory;
            if (!storeValue(v, static_cast<uint32_t>(len), false)) {
                delete v;
                return Step::OutOfMemory;
            }
            (void)in.skip(len);
        }
        if (!pushKid(v)) {
            delete v;
            return Step::OutOfMemory;
        }
        if (c == '[')
            return push(kStateArray, v) ? Step::Opened : Step::OutOfMemory;
    }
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
        NodePool::Batch batch(&doc->m_pool);  // opened after the old tree went: it keeps the pool from dropping all
        Parser parser(doc, doc->m_text.getData(), doc->m_text.getSize(), true, lowerCaseNames, postman);
        return parser.run(doc->m_root) == JsonParseStatus::Ok;
    }
    NodePool::Batch batch(&doc->m_pool);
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
