// Start-up rules of the downloader: the file name selects product, version and release folder.
#include "StartupName.h"

#include "Resources.h"
#include "WideText.h"

namespace {

bool isSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

constexpr size_t kRowChars = 299;

}  // namespace

std::u16string fileTitleOf(const std::u16string &path)
{
    size_t start = 0;
    for (size_t i = 0; i < path.size(); ++i)
        if (isSeparator(path[i]))
            start = i + 1;
    std::u16string name = path.substr(start);
    size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos)
        name.resize(dot);
    return name;
}

std::u16string extensionOf(const std::u16string &path)
{
    std::u16string name = path.substr(folderOf(path).size());
    size_t dot = name.rfind(u'.');
    return dot == std::u16string::npos ? std::u16string() : name.substr(dot);
}

std::u16string folderOf(const std::u16string &path)
{
    size_t end = 0;
    for (size_t i = 0; i < path.size(); ++i)
        if (isSeparator(path[i]))
            end = i + 1;
    return path.substr(0, end);
}

StartupValues parseProgramName(const std::u16string &name, const std::function<const char16_t *(unsigned)> &loadString)
{
    StartupValues v;
    auto text = [&](unsigned id) {
        const char16_t *s = loadString(id);
        return std::u16string(s ? s : u"");
    };

    size_t first = name.find(u'_');
    size_t second = first == std::u16string::npos ? first : name.find(u'_', first + 1);
    if (second == std::u16string::npos) {
        v.errorId = res::IDS_UNKNOWN_PRODUCT;
        return v;
    }
    v.productCode = wtext::trim(std::u16string_view(name).substr(first + 1, second - first - 1));

    for (unsigned id = res::IDS_PRODUCT_FIRST; id <= res::IDS_PRODUCT_LAST; ++id) {
        std::u16string row = text(id).substr(0, kRowChars);
        size_t comma = row.find(u',');
        if (comma == std::u16string::npos)
            continue;
        if (wtext::compareNoCase(std::u16string_view(row).substr(0, comma), v.productCode) == 0) {
            v.productName = wtext::trim(std::u16string_view(row).substr(comma + 1));
            break;
        }
    }
    if (v.productName.empty()) {
        v.errorId = res::IDS_UNKNOWN_PRODUCT;
        return v;
    }

    // Empty parts between underscores stay; an empty text after the last underscore is no part.
    std::u16string rest = name.substr(second + 1);
    size_t pos = 0;
    while (pos < rest.size()) {
        size_t us = rest.find(u'_', pos);
        if (us == std::u16string::npos) {
            v.parts.push_back(rest.substr(pos));
            break;
        }
        v.parts.push_back(rest.substr(pos, us - pos));
        pos = us + 1;
    }
    if (v.parts.empty()) {
        v.errorId = res::IDS_INVALID_FILENAME;
        return v;
    }

    std::u16string &last = v.parts.back();
    if (last.size() < 4 || !wtext::isDigit(last[0]) || !wtext::isDigit(last[1]) || !wtext::isDigit(last[2]) ||
        !wtext::isDigit(last[3])) {
        v.errorId = res::IDS_INVALID_FILENAME;
        return v;
    }
    int e = wtext::toInt(last);
    int yy = e / 100, mm = e % 100;
    if (yy < 20 || yy > 90) {
        v.errorId = res::IDS_INVALID_FILENAME;
        return v;
    }
    last = wtext::format(u"%02d%02d", {yy, mm});

    // Each part becomes one folder of the release address: it may not climb ("." or "..") nor
    // start a query, fragment or escape there.
    std::vector<std::u16string> folders;
    for (const std::u16string &p : v.parts) {
        std::u16string folder;
        for (char16_t c : wtext::trim(p))
            if (!isSeparator(c))
                folder += c;
        if (folder == u"." || folder == u".." || folder.find_first_of(u"?#%") != std::u16string::npos) {
            v.errorId = res::IDS_INVALID_FILENAME;
            return v;
        }
        folders.push_back(std::move(folder));
    }

    v.versionText = wtext::format(text(res::IDS_VERSION_FORMAT), {2000 + yy, yy, mm});
    v.productText = v.productName + u" " + v.versionText;

    v.releaseAddress = text(res::IDS_BASE_ADDRESS);
    if (!v.releaseAddress.empty() && v.releaseAddress.back() != u'/')
        v.releaseAddress += u'/';
    v.releaseAddress += v.productCode + u"/";
    for (const std::u16string &folder : folders)
        v.releaseAddress += folder + u'/';
    return v;
}

uint32_t parseTextColour(const std::u16string &text)
{
    uint32_t r = static_cast<uint32_t>(wtext::toInt(text)), g = 0, b = 0;
    size_t c1 = text.find(u',');
    if (c1 != std::u16string::npos) {
        g = static_cast<uint32_t>(wtext::toInt(std::u16string_view(text).substr(c1 + 1)));
        size_t c2 = text.find(u',', c1 + 1);
        if (c2 != std::u16string::npos)
            b = static_cast<uint32_t>(wtext::toInt(std::u16string_view(text).substr(c2 + 1)));
    }
    return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16;
}
