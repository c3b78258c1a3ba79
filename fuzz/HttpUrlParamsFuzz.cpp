// libFuzzer target for the query URL that QuickRequestParams builds from any URL text and any
// JSON document: with members the result starts with the trimmed URL, and everything appended
// after it is free of spaces (names have '+' for spaces, values are URL-encoded).
// Input: URL text, a NUL byte, then the JSON text. Built by ORVANE_FUZZ as fuzz_HttpUrlParams.
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "doc/json/ClsJsonObject.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "http/client/ClsHttp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    const std::string in(reinterpret_cast<const char *>(data), size);
    const size_t cut = in.find('\0');
    if (cut == std::string::npos)
        return 0;
    XString url, json;
    url.setFromUtf8N(in.data(), static_cast<uint32_t>(cut));
    json.setFromUtf8N(in.data() + cut + 1, static_cast<uint32_t>(in.size() - cut - 1));
    ClsJsonObject *obj = ClsJsonObject::createNew();
    if (!obj)
        return 0;
    if (obj->Load(json)) {
        XString out;
        ClsHttp::buildUrlWithParams(url, *obj, out);
        const std::string built = out.getUtf8();
        if (obj->getSize() == 0) {
            if (built != url.getUtf8())
                fuzzFail("an object without members changed the URL");
        } else {
            orvane::StringBuffer trimmed(url.getUtf8());
            trimmed.trimWhitespace();
            const std::string prefix = trimmed.getString();
            if (built.compare(0, prefix.size(), prefix) != 0)
                fuzzFail("the built URL does not start with the trimmed URL");
            for (size_t i = prefix.size(); i < built.size(); ++i) {
                const unsigned char c = static_cast<unsigned char>(built[i]);
                // Names are encoded only as far as their spaces go, so spaces are what is checked.
                if (c == ' ')
                    fuzzFail("a space was appended to the URL");
            }
        }
    }
    obj->decRefCount();
    return 0;
}
