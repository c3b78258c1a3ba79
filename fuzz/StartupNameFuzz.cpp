// libFuzzer target for the downloader's start-up name rules. The input (UTF-8) is the program's
// path; whatever it holds, an accepted name gives a release address below the base whose folders
// neither climb nor carry a query, fragment or escape.
#include "Resources.h"
#include "StartupName.h"
#include "WideText.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1024)
        return 0;
    const std::u16string path = wtext::fromUtf8(std::string_view(reinterpret_cast<const char *>(data), size));
    fileTitleOf(path);
    extensionOf(path);
    folderOf(path);
    parseTextColour(path);
    const std::u16string base = u"https://h.example/r/";
    const StartupValues v = parseProgramName(fileTitleOf(path), [&](unsigned id) {
        return id == res::IDS_BASE_ADDRESS ? base.c_str() : res::loadString(id);
    });
    if (v.errorId)
        return 0;
    const std::u16string &a = v.releaseAddress;
    if (a.compare(0, base.size(), base) != 0 || a.back() != u'/')
        std::abort();
    // Every folder after the base.
    size_t start = base.size();
    while (start < a.size()) {
        const size_t end = a.find(u'/', start);
        const std::u16string folder = a.substr(start, end - start);
        if (folder == u"." || folder == u".." || folder.find_first_of(u"?#%\\") != std::u16string::npos)
            std::abort();
        start = end + 1;
    }
    return 0;
}
