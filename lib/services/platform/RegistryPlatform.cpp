// No registry on this host: keys are absent and nothing can be queried or closed.
#include "services/platform/RegistryPlatform.h"

int32_t platformRegOpenKeyA(RegKey, const char *, uint32_t, uint32_t, RegKey &out)
{
    out = 0;
    return kRegFileNotFound;
}

int32_t platformRegOpenKeyW(RegKey, const char16_t *, uint32_t, uint32_t, RegKey &out)
{
    out = 0;
    return kRegFileNotFound;
}

int32_t platformRegQueryValueA(RegKey, const char *, uint32_t &type, unsigned char *, uint32_t &size)
{
    type = 0;
    size = 0;
    return kRegFileNotFound;
}

int32_t platformRegCloseKey(RegKey) { return kRegFileNotFound; }
