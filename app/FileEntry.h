// One file of a release, as listed by its manifest.
#pragma once
#include <cstdint>
#include <string>

struct FileEntry {
    std::u16string address;  // release address + the name percent-encoded
    std::u16string localPath;  // download folder + the name as stored locally
    std::u16string name;  // the text before "=" in the manifest line
    uint32_t size = 0;  // expected size in bytes; never 0
    uint32_t checksum = 0;  // expected checksum (see fileChecksum)
    bool done = false;  // the local file is present and correct
    int32_t attempts = 0;  // transfers started since the last reset
};
