// PIN texts shared by the card and token routes: a plain PIN, or a JSON object whose members
// name a role and give its PIN. The PINs are returned in secure buffers.
#pragma once
#include <memory>
#include <vector>

#include "foundation/StringBuffer.h"

class LogBase;

struct RolePin {
    orvane::StringBuffer role;
    orvane::StringBuffer pin;  // secure
};

// True when the text holds a brace, a colon or a double quote: it is then read as JSON.
bool pinTextIsJson(const char *text);
// The members of the JSON object in order. False when no object can be made of the text.
bool parsePinJson(const char *text, std::vector<std::unique_ptr<RolePin>> &out, LogBase &log);
