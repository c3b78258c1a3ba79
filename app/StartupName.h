// Reading the program's file name: product code, product, version and the release address,
// and the banner text colour. Pure functions, so every rule can be checked in isolation.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct StartupValues {
    unsigned errorId = 0;  // 0, or the string id of the failure (129 or 132)
    std::u16string productCode;  // trimmed
    std::u16string productName;
    std::vector<std::u16string> parts;  // the last one rewritten as "%02d%02d"
    std::u16string versionText;  // e.g. "2025 Version 25.05"
    std::u16string productText;  // product name, a blank, version text
    std::u16string releaseAddress;  // ends in "/"
};

// The file-name part of a path without folder and extension; both '/' and '\' end a folder.
std::u16string fileTitleOf(const std::u16string &path);

// The extension of a path's file name, with its dot (empty when there is none).
std::u16string extensionOf(const std::u16string &path);

// The folder part of a path, ending in its separator (empty when there is none).
std::u16string folderOf(const std::u16string &path);

// Applies the start-up rules to a file title. loadString gives the string resources (null
// for a missing one); the product table and the formats come from it.
StartupValues parseProgramName(const std::u16string &fileTitle,
                               const std::function<const char16_t *(unsigned)> &loadString);

// "r,g,b" as a COLORREF: r | g << 8 | b << 16, each component keeping its low 8 bits.
uint32_t parseTextColour(const std::u16string &text);
