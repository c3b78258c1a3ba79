// JSON paths: member names separated by a delimiter with array indexes in brackets ("a.b[i].c"),
// resolved from an object and optionally creating what is missing on the way.
#pragma once

class LogBase;
class _ovJsonBase;
class _ovJsonObject;
class _ovJsonValue;

// Leaf kinds created at the end of an auto-created path, and result modes.
enum : int { kJsonLeafString = 0, kJsonLeafArray = 1, kJsonLeafObject = 2 };
enum : int { kJsonPathValue = 0, kJsonPathMemberValue = 1, kJsonPathRemove = 2 };

// Mode 0: an object-valued member gives its object node, another member its value node, an
// array element the element node. Mode 1: the member's value node. Mode 2: removes the member.
// Null on failure (logged) and in mode 2.
_ovJsonBase *navigateJsonPath(_ovJsonObject *obj, const char *path, char delim, bool autoCreate, int leafKind, int mode,
                              int i, int j, int k, LogBase &log);
// path starts at "[".
_ovJsonBase *navigateJsonArrayPath(_ovJsonValue *arr, const char *path, char delim, bool autoCreate, int leafKind,
                                   int mode, int i, int j, int k, LogBase &log);
