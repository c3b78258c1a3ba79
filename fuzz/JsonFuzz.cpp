// libFuzzer target for the JSON loader and emitter. Whatever the input, no crash; a document
// that loads emits text that loads again, and once emitted, emits the same text after every
// reload (compact and indented).
#include "FuzzCheck.h"
#include "doc/json/ClsJsonArray.h"
#include "doc/json/ClsJsonObject.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string emit(ClsJsonObject &obj, bool compact, LogBase &log)
{
    obj.setEmitCompact(compact);
    orvane::StringBuffer sb;
    if (!obj.emitSb(sb, log))
        fuzzFail("emission failed");
    return std::string(sb.getString(), sb.length());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    LogNull log;
    ClsJsonObject *obj = ClsJsonObject::createNew();
    if (obj->loadJson(data, uint32_t(size), log)) {
        // Lenient input may lose what cannot be written on the first emission; from then on
        // emitting and loading is a fixed point.
        for (bool compact : {true, false}) {
            std::string text = emit(*obj, compact, log);
            std::string previous;
            for (int round = 0; round < 2; ++round) {
                ClsJsonObject *again = ClsJsonObject::createNew();
                if (!again->loadJson(text.data(), uint32_t(text.size()), log))
                    fuzzFail("emitted text does not load");
                previous = std::move(text);
                text = emit(*again, compact, log);
                again->decRefCount();
            }
            if (text != previous)
                fuzzFail("emission is not stable after a reload");
        }
        // Reads by index over every member.
        for (int i = 0; i < obj->getSize(); ++i) {
            XString s;
            obj->StringAt(i, s);
            if (ClsJsonObject *o = obj->ObjectAt(i))
                o->decRefCount();
            if (ClsJsonArray *a = obj->ArrayAt(i)) {
                a->getAsText(s);
                a->decRefCount();
            }
        }
    }
    obj->decRefCount();
    // Text without '[' would be taken for a file path.
    if (!std::memchr(data, '[', size))
        return 0;
    ClsJsonArray *arr = ClsJsonArray::createNew();
    XString text;
    text.appendUtf8N(reinterpret_cast<const char *>(data), uint32_t(size));
    arr->Load(text, log);
    XString s;
    arr->getAsText(s);
    arr->decRefCount();
    return 0;
}
