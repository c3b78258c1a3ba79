// Reading a release's "manifest.dat" and the downloader's file checksum.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FileEntry.h"

enum class ManifestResult {
    Read,  // every listed entry was appended
    NoList,  // first line is not "Files=" with a count above 0; nothing appended
    CannotOpen,  // the file could not be opened
    Malformed,  // an entry line is bad; the entries before it were appended
};

// Longest manifest line in characters; a longer line is cut and its rest read as the next line.
constexpr size_t kManifestLineMax = 299;

// Appends the manifest's entries to list (which the caller empties first).
ManifestResult readManifest(const std::u16string &manifestPath, const std::u16string &releaseAddress,
                            const std::u16string &downloadFolder, std::vector<FileEntry> &list);

// A file name as the last part of its address: its UTF-8 bytes with every byte other than
// letters, digits and "-._~" percent-encoded, so '?', '#', '%' and blanks stay in the path.
std::u16string addressPartOf(std::u16string_view name);

// The name of the local copy: the library's file layer stores the characters that Windows file
// names refuse ('?', '*', '|', '<', '>', '"', ':') as '_', and the checks must find that file.
std::u16string localNameOf(std::u16string_view name);

// A name taken from the server may only name a file directly inside the download folder.
bool isSafeFileName(std::u16string_view name);

// Size of the file (0 when it cannot be opened or read in full, is empty, or closing becomes
// true before a chunk) and, through checksum, the sum over every byte b at offset k of
// (b ? b : k), modulo 2^32. closing is looked at before every 16 KiB chunk.
uint32_t fileChecksum(const std::u16string &path, uint32_t &checksum, const volatile bool &closing);
