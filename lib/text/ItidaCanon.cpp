// ITIDA canonical serialisation of a parsed JSON document. The walk keeps an explicit stack of
// open handles, so the nesting depth of the input costs heap, not call stack.
#include "text/ItidaCanon.h"

#include <string>
#include <vector>

#include "doc/json/ClsJsonArray.h"
#include "doc/json/ClsJsonObject.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace {

constexpr int kTypeObject = 3;
constexpr int kTypeArray = 4;

// One open container: an object's members or an array's elements, with the upper-case name
// that precedes each element of an array (none for an array nested directly in an array).
struct Frame {
    ClsJsonObject *obj = nullptr;
    ClsJsonArray *arr = nullptr;
    int index = 0;
    int size = 0;
    bool named = false;
    std::string name;
};

void release(Frame &f)
{
    if (f.obj)
        f.obj->decRefCount();
    if (f.arr)
        f.arr->decRefCount();
    f.obj = nullptr;
    f.arr = nullptr;
}

bool appendQuoted(DataBuffer &out, const char *text)
{
    if (!out.appendByte('"'))
        return false;
    for (const char *p = text; *p; ++p) {
        if ((*p == '\\' || *p == '"') && !out.appendByte('\\'))
            return false;
        if (!out.appendByte((unsigned char)*p))
            return false;
    }
    return out.appendByte('"');
}

bool serialise(ClsJsonObject *top, DataBuffer &out)
{
    std::vector<Frame> stack;
    top->incRefCount();
    Frame first;
    first.obj = top;
    first.size = top->getSize();
    stack.push_back(first);

    bool ok = true;
    XString text;
    while (ok && !stack.empty()) {
        Frame &f = stack.back();
        if (f.index >= f.size) {
            release(f);
            stack.pop_back();
            continue;
        }
        const int i = f.index++;
        int type;
        std::string name;
        ClsJsonObject *childObj = nullptr;
        ClsJsonArray *childArr = nullptr;
        if (f.obj) {
            f.obj->NameAt(i, text);
            orvane::StringBuffer upper;
            upper.append(text.getUtf8());
            upper.toUpperCase();
            name = upper.getString();
            type = f.obj->TypeAt(i);
            // An array value writes the name before each of its elements instead.
            if (type != kTypeArray)
                ok = appendQuoted(out, name.c_str());
            if (type == kTypeObject)
                childObj = f.obj->ObjectAt(i);
            else if (type == kTypeArray)
                childArr = f.obj->ArrayAt(i);
            else
                f.obj->StringAt(i, text);
        } else {
            if (f.named)
                ok = appendQuoted(out, f.name.c_str());
            type = f.arr->TypeAt(i);
            if (type == kTypeObject)
                childObj = f.arr->ObjectAt(i);
            else if (type == kTypeArray)
                childArr = f.arr->ArrayAt(i);
            else
                f.arr->StringAt(i, text);
        }
        if (!ok)
            break;
        if (type == kTypeObject || type == kTypeArray) {
            if (!childObj && !childArr) {
                ok = false;  // no handle: memory ran out
                break;
            }
            Frame child;
            child.obj = childObj;
            child.arr = childArr;
            child.size = childObj ? childObj->getSize() : childArr->getSize();
            // Elements of an array that is a member's value carry that member's name.
            child.named = childArr && f.obj;
            child.name = name;
            stack.push_back(child);  // f is not used after this: the push may move it
        } else {
            ok = appendQuoted(out, text.getUtf8());
        }
    }
    for (Frame &f : stack)
        release(f);
    return ok;
}

}  // namespace

bool ItidaCanonFirstDoc(const DataBuffer &json, DataBuffer &out, LogBase &log)
{
    out.clear();
    ClsJsonObject *doc = ClsJsonObject::createNew();
    DataBuffer text;
    if (!doc || !text.append(json.getData(), json.getSize()) || !doc->parseIntoDoc(text, log)) {
        log.logError("Failed to load ITIDA JSON (1)");
        if (doc)
            doc->decRefCount();
        return false;
    }

    ClsJsonObject *top = doc;
    if (doc->hasMember("documents", log) && log.m_options.containsSubstring("ItidaCanonFirstDoc")) {
        top = doc->objectOf("documents[0]", log);
        if (!top) {
            log.logError("Failed to load ITIDA JSON (2)");
            doc->decRefCount();
            return false;
        }
    }
    const bool ok = serialise(top, out);
    if (top != doc)
        top->decRefCount();
    doc->decRefCount();
    return ok;
}
