// libFuzzer target for the downloader's manifest reader. The input is written to a scratch file
// and read; every entry it yields names a file directly inside the download folder, under the
// release address (its name percent-encoded), with a size above 0.
#include "Manifest.h"
#include "WideText.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string &scratchPath()
{
    static const std::string path = [] {
        std::atexit([] { std::remove(scratchPath().c_str()); });
        return "/tmp/manifest-fuzz-" + std::to_string(::getpid()) + ".dat";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    {
        std::FILE *f = std::fopen(scratchPath().c_str(), "wb");
        if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
            std::abort();
    }
    const std::u16string release = u"https://h.example/r/jtf/2505/";
    const std::u16string folder = u"/downloads/";
    std::vector<FileEntry> list;
    readManifest(wtext::fromUtf8(scratchPath()), release, folder, list);
    for (const FileEntry &e : list) {
        if (!isSafeFileName(e.name) || e.size == 0 || e.address != release + addressPartOf(e.name) ||
            e.localPath != folder + localNameOf(e.name))
            std::abort();
        // The address part is plain ASCII that no server reads as a query, fragment or new folder.
        for (char16_t c : addressPartOf(e.name))
            if (c > 0x7E || c == u'?' || c == u'#' || c == u'/' || c == u' ')
                std::abort();
    }
    return 0;
}
