// The system registry behind the narrow interface the registry readers need. This host has no
// registry: every key is reported absent (system error 2), so nothing is ever opened or read.
#pragma once
#include <cstdint>

using RegKey = uintptr_t;

// Predefined root keys; they are never closed.
enum RegRootKey : RegKey {
    kRegCurrentUser = 0x80000001,
    kRegLocalMachine = 0x80000002,
};

enum RegResult : int32_t {
    kRegSuccess = 0,
    kRegFileNotFound = 2,
    kRegProcNotFound = 127,
};

int32_t platformRegOpenKeyA(RegKey parent, const char *subKey, uint32_t options, uint32_t access, RegKey &out);
int32_t platformRegOpenKeyW(RegKey parent, const char16_t *subKey, uint32_t options, uint32_t access, RegKey &out);
// With data null, only the type and the size are answered.
int32_t platformRegQueryValueA(RegKey key, const char *valueName, uint32_t &type, unsigned char *data, uint32_t &size);
int32_t platformRegCloseKey(RegKey key);
