// JSON PIN sets. The parsed document is released before returning, so the PINs live on only
// in the caller's secure buffers.
#include "pki/windows/PinJson.h"

#include <cstring>

#include "doc/json/ClsJsonObject.h"
#include "foundation/LogBase.h"

bool pinTextIsJson(const char *text)
{
    return text && std::strpbrk(text, "{}:\"") != nullptr;
}

bool parsePinJson(const char *text, std::vector<std::unique_ptr<RolePin>> &out, LogBase &log)
{
    out.clear();
    if (!text)
        return false;
    ClsJsonObject *json = ClsJsonObject::createNew();
    if (!json)
        return false;
    bool ok = json->loadJson(text, static_cast<uint32_t>(std::strlen(text)), log);
    if (ok) {
        const int n = json->getSize();
        for (int i = 0; i < n; ++i) {
            auto rp = std::make_unique<RolePin>();
            rp->pin.setSecure(true);
            if (!json->nameAndStringAt(i, rp->role, rp->pin)) {
                // A member whose value is not text still names its role; its PIN is empty.
                rp->pin.secureClear();
                XString name;
                if (!json->NameAt(i, name))
                    continue;
                rp->role.setSb(name.getUtf8Sb());
            }
            out.push_back(std::move(rp));
        }
    }
    json->decRefCount();
    return ok;
}
