// The dynamic loader behind SharedModule.h.
#include "pki/platform/SharedModule.h"

#include <dlfcn.h>

#include "foundation/StringBuffer.h"

SharedModule sharedModuleLoad(const char *path, orvane::StringBuffer &reason, bool &wrongFormat)
{
    reason.clear();
    wrongFormat = false;
    if (!path || !*path) {
        reason.append("empty path");
        return nullptr;
    }
    // RTLD_LOCAL: a token module's symbols must not satisfy lookups of other modules.
    void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (h)
        return h;
    const char *why = dlerror();
    reason.append(why ? why : "unknown loader error");
    // A library for another architecture, or a file that is no library at all.
    wrongFormat = reason.containsSubstring("wrong ELF class") || reason.containsSubstring("invalid ELF header") ||
                  reason.containsSubstring("file too short");
    return nullptr;
}

void *sharedModuleSymbol(SharedModule module, const char *name)
{
    if (!module || !name)
        return nullptr;
    return dlsym(module, name);
}

void sharedModuleFree(SharedModule module)
{
    if (module)
        dlclose(module);
}
