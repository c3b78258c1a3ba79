// Runs a python3 peer script under the first interpreter that has the modules it needs (the
// system interpreter carries the distribution's oauthlib and cryptography packages).
#pragma once
#include <string>
#include <vector>

namespace authpeer {

// The interpreter command, or empty when none imports every module named (blank-separated).
std::string interpreterFor(const std::string &modules);
// Output lines of the script run with input on standard input; ok false when it failed.
std::vector<std::string> run(const std::string &interpreter, const std::string &script, const std::string &input,
                             bool *ok);

}  // namespace authpeer
