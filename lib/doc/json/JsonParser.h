// The non-validating JSON parser: reads what it can into the node tree with explicit stacks (no
// recursion), never rejecting text for its syntax.
#pragma once

class DataBuffer;
class LogBase;
class _ovJsonDoc;
class _ovJsonObject;

// The parser never rejects text for its syntax; running out of memory is its only failure.
enum class JsonParseStatus { Ok = 0, OutOfMemory };
const char *jsonParseStatusText(JsonParseStatus s);

// target null: a fresh parse into a new root; the text moves (moveText) or is copied into the
// document and strings become slices of it. target given: members are parsed into it, strings
// copied. False only when memory runs out (what was built is kept).
bool parseJsonDoc(_ovJsonDoc *doc, DataBuffer &text, bool moveText, _ovJsonObject *target, bool lowerCaseNames,
                  LogBase &log);
