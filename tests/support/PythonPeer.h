// Runs one python3 script per table of cases: the script reads the cases from standard
// input and prints one line per case, so a whole table costs one process.
#pragma once
#include <string>
#include <vector>

namespace pypeer {

bool available();
// Runs the script with `input` on standard input; returns its output lines (no newlines).
// An empty vector with ok = false when python3 failed.
std::vector<std::string> runLines(const std::string &script, const std::string &input, bool *ok);
std::string toHex(const std::string &bytes);
std::string fromHex(const std::string &hex);

}  // namespace pypeer
