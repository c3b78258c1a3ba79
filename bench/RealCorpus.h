// About 32 MiB of the machine's own files for the compression benchmarks: documentation, program
// binaries, C and C++ headers and already-compressed files, 8 MiB of each, gathered in sorted
// path order so every run on the same machine sees the same bytes.
#pragma once
#include <string>

// Empty when the folders hold nothing readable.
const std::string &realCorpus();
