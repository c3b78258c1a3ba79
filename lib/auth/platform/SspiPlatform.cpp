// The host's security support provider: none exists here, so no library ever loads.
#include "auth/platform/SspiPlatform.h"

#include <atomic>

namespace {
SspiPlatform g_hostPlatform;
std::atomic<SspiPlatform *> g_platform{nullptr};
}  // namespace

SspiLibrary SspiPlatform::LoadLibraryA(const char *) { return 0; }

bool SspiPlatform::FreeLibrary(SspiLibrary) { return false; }

SspiFunctionTable *SspiPlatform::InitSecurityInterfaceA(SspiLibrary) { return nullptr; }

SspiPlatform &sspiPlatform()
{
    SspiPlatform *p = g_platform.load();
    return p ? *p : g_hostPlatform;
}

SspiPlatform *setSspiPlatform(SspiPlatform *platform) { return g_platform.exchange(platform); }
