// ClsJsonArray: the JSON array handle. It stands for one array value of a shared document and
// offers loading, emitting and element access by index.
#pragma once
#include <cstdint>

#include "doc/json/_clsJsonMixin.h"
#include "foundation/ClsBase.h"

class ClsJsonObject;
class XString;

class ClsJsonArray : public ClsBase, public _clsJsonMixin {
public:
    ClsJsonArray() = default;
    ~ClsJsonArray() override = default;

    // A new handle with one reference and no document; null when out of memory.
    static ClsJsonArray *createNew();

    bool getAsText(XString &out) override;
    bool Load(XString &text, LogBase &log);

    int getSize();
    bool StringAt(int index, XString &out);
    int TypeAt(int index);
    ClsJsonObject *ObjectAt(int index);
    ClsJsonArray *ArrayAt(int index);

    bool m_emitCompact = true;
    bool m_emitCrLf = true;
};
