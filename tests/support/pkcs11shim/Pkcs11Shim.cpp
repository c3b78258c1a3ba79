// A token module for tests: every call goes on to the real module named by the environment
// variable ORVANE_PKCS11_SHIM_TARGET (loaded on first use), except that a test can script the
// next calls of chosen functions to answer chosen return values without reaching the real
// module (each scripted answer is used once, in the order given per function).
// Tests load this library by path, like any token module, and steer it through
// orvane_shim_fail_next, which they look up in the same loaded library.
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <utility>

#include "pki/platform/Pkcs11Types.h"

namespace {

std::mutex g_mutex;
void *g_target = nullptr;
std::list<std::pair<std::string, CK_RV>> g_script;
std::string g_calls;  // names of the calls made, comma-separated
std::string g_description;  // library description C_GetInfo reports instead of the real one

void *target(const char *name)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_target) {
        const char *path = std::getenv("ORVANE_PKCS11_SHIM_TARGET");
        if (!path || !(g_target = dlopen(path, RTLD_NOW | RTLD_LOCAL)))
            return nullptr;
    }
    return dlsym(g_target, name);
}

// True (and rv set) when the test asked this call to fail; the request is used up.
bool scripted(const char *name, CK_RV &rv)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_calls.empty())
        g_calls += ',';
    g_calls += name;
    for (auto it = g_script.begin(); it != g_script.end(); ++it) {
        if (it->first == name) {
            rv = it->second;
            g_script.erase(it);
            return true;
        }
    }
    return false;
}

constexpr CK_RV kGeneralError = 5;

}  // namespace

// Forwards one call, unless it was scripted to fail.
#define SHIM_FORWARD(fn, type, ...)                                         \
    do {                                                                    \
        CK_RV rv = 0;                                                       \
        if (scripted(#fn, rv))                                              \
            return rv;                                                      \
        auto real = reinterpret_cast<type>(target(#fn));                    \
        return real ? real(__VA_ARGS__) : kGeneralError;                    \
    } while (0)

static CK_RV getInfo(CK_INFO *info) { SHIM_FORWARD(C_GetInfo, CK_C_GetInfo, info); }

extern "C" {

// Scripts the next unscripted call of the function to answer rv; a null name clears the script.
__attribute__((visibility("default"))) void orvane_shim_fail_next(const char *name, unsigned long rv)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (name)
        g_script.emplace_back(name, static_cast<CK_RV>(rv));
    else
        g_script.clear();
}

__attribute__((visibility("default"))) CK_RV C_Initialize(void *args)
{
    SHIM_FORWARD(C_Initialize, CK_C_Initialize, args);
}
__attribute__((visibility("default"))) CK_RV C_Finalize(void *reserved)
{
    SHIM_FORWARD(C_Finalize, CK_C_Finalize, reserved);
}
// Copies the names of the calls made since the last take (comma-separated, cut to the room)
// and starts a new list.
__attribute__((visibility("default"))) void orvane_shim_take_calls(char *out, unsigned long room)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (out && room) {
        const size_t n = g_calls.size() < room - 1 ? g_calls.size() : room - 1;
        std::memcpy(out, g_calls.data(), n);
        out[n] = 0;
    }
    g_calls.clear();
}

// The library description C_GetInfo reports from now on; null or empty gives the real one.
__attribute__((visibility("default"))) void orvane_shim_set_description(const char *text)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_description = text ? text : "";
}

__attribute__((visibility("default"))) CK_RV C_GetInfo(CK_INFO *info)
{
    const CK_RV rv = getInfo(info);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (rv == 0 && info && !g_description.empty()) {
        // Blank-padded and not terminated, as the standard has it.
        std::memset(info->libraryDescription, ' ', sizeof info->libraryDescription);
        std::memcpy(info->libraryDescription, g_description.data(),
                    std::min(g_description.size(), sizeof info->libraryDescription));
    }
    return rv;
}
__attribute__((visibility("default"))) CK_RV C_GetSlotList(CK_BBOOL present, CK_SLOT_ID *list, CK_ULONG *count)
{
    SHIM_FORWARD(C_GetSlotList, CK_C_GetSlotList, present, list, count);
}
__attribute__((visibility("default"))) CK_RV C_GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO *info)
{
    SHIM_FORWARD(C_GetTokenInfo, CK_C_GetTokenInfo, slot, info);
}
__attribute__((visibility("default"))) CK_RV C_OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, void *app, void *notify,
                                                           CK_SESSION_HANDLE *session)
{
    SHIM_FORWARD(C_OpenSession, CK_C_OpenSession, slot, flags, app, notify, session);
}
__attribute__((visibility("default"))) CK_RV C_CloseSession(CK_SESSION_HANDLE session)
{
    SHIM_FORWARD(C_CloseSession, CK_C_CloseSession, session);
}
__attribute__((visibility("default"))) CK_RV C_Login(CK_SESSION_HANDLE session, CK_USER_TYPE type, CK_UTF8CHAR *pin,
                                                     CK_ULONG len)
{
    SHIM_FORWARD(C_Login, CK_C_Login, session, type, pin, len);
}
__attribute__((visibility("default"))) CK_RV C_Logout(CK_SESSION_HANDLE session)
{
    SHIM_FORWARD(C_Logout, CK_C_Logout, session);
}
__attribute__((visibility("default"))) CK_RV C_FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE *templ,
                                                               CK_ULONG count)
{
    SHIM_FORWARD(C_FindObjectsInit, CK_C_FindObjectsInit, session, templ, count);
}
__attribute__((visibility("default"))) CK_RV C_FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE *objs,
                                                           CK_ULONG max, CK_ULONG *found)
{
    SHIM_FORWARD(C_FindObjects, CK_C_FindObjects, session, objs, max, found);
}
__attribute__((visibility("default"))) CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE session)
{
    SHIM_FORWARD(C_FindObjectsFinal, CK_C_FindObjectsFinal, session);
}
__attribute__((visibility("default"))) CK_RV C_GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE obj,
                                                                 CK_ATTRIBUTE *templ, CK_ULONG count)
{
    SHIM_FORWARD(C_GetAttributeValue, CK_C_GetAttributeValue, session, obj, templ, count);
}
__attribute__((visibility("default"))) CK_RV C_SignInit(CK_SESSION_HANDLE session, CK_MECHANISM *mech,
                                                        CK_OBJECT_HANDLE key)
{
    SHIM_FORWARD(C_SignInit, CK_C_SignInit, session, mech, key);
}
__attribute__((visibility("default"))) CK_RV C_Sign(CK_SESSION_HANDLE session, CK_BYTE *data, CK_ULONG len,
                                                    CK_BYTE *sig, CK_ULONG *sigLen)
{
    SHIM_FORWARD(C_Sign, CK_C_Sign, session, data, len, sig, sigLen);
}

}  // extern "C"
