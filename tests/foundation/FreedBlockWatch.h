// Test aid: array new/delete of this test program are replaced so that a test can ask
// whether any block released while a watch is active still held a given byte pattern
// (a secret that should have been wiped). allocBytes/deleteBytes go through array new/delete.
#pragma once
#include <cstddef>
#include <string>

class FreedBlockWatch {
public:
    explicit FreedBlockWatch(std::string pattern);
    ~FreedBlockWatch();
    FreedBlockWatch(const FreedBlockWatch &) = delete;
    FreedBlockWatch &operator=(const FreedBlockWatch &) = delete;

    // Blocks released since construction that still contained the pattern.
    int hits() const;
    // Blocks released since construction.
    int released() const;
};
