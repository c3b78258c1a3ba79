// Writes a JSON tree back as text, compact or indented two spaces per level, optionally leaving
// out empty members and substituting {$name} variables into string values.
#pragma once
#include <cstdint>

#include "foundation/StringBuffer.h"

class _ovHashMap;
class _ovJsonObject;
class _ovJsonValue;

// Deepest nesting the emitter accepts; it recurses once per level, so a deeper tree from
// outside fails cleanly instead of exhausting the stack.
constexpr int kJsonMaxEmitDepth = 1000;

struct _ovJsonEmitOptions {
    uint8_t compact;
    uint8_t crlf;
    int32_t indentLevel;
    uint8_t substitute;
    uint8_t omitEmpty;
    _ovHashMap *vars;  // borrowed
};

// Compact on, CRLF on, level 0, substitution and omit-empty off, no variables.
void initJsonEmitOptions(_ovJsonEmitOptions &opts);

bool emitJsonObject(const _ovJsonObject *obj, orvane::StringBuffer &out, _ovJsonEmitOptions &opts);
// value must be an array value (form 3).
bool emitJsonArray(const _ovJsonValue *value, orvane::StringBuffer &out, _ovJsonEmitOptions &opts);
// isEmpty (may be null) reports whether the value came out empty.
bool emitJsonValue(const _ovJsonValue *value, orvane::StringBuffer &out, _ovJsonEmitOptions &opts, bool *isEmpty);

// Replaces each {$name} (or {$x.name}) placeholder by the map's string value for name; a name
// the map does not hold is left as it is.
bool jsonSubstituteVariables(orvane::StringBuffer &text, const _ovHashMap &vars);
