// A name and a value, each an owned string buffer created on first use.
#pragma once
#include "foundation/OrvaneObject.h"

namespace orvane {
class StringBuffer;
}

class StringPair : public OrvaneObject {
public:
    StringPair() = default;
    ~StringPair() override;

    // A null or empty name or value leaves that buffer unset; null when memory runs out.
    static StringPair *createNewObject(const char *name, const char *value);
    static StringPair *createEmpty();

    const char *getKey() const;  // "" when unset
    const char *getValue() const;
    // Created empty on first use; null only when memory runs out.
    orvane::StringBuffer *getKeyBuf();
    orvane::StringBuffer *getValueBuf();

    orvane::StringBuffer *m_key = nullptr;
    orvane::StringBuffer *m_value = nullptr;
};
