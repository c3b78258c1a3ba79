// Helpers shared by every test program: where the shared vectors live, scratch folders,
// and running a peer program (python3, openssl, iconv ...) to compare against.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class _ovLogger;

namespace testsupport {

// ../shared/testdata beside the project, or $ORVANE_TESTDATA when set.
std::filesystem::path testdataDir();

// A new empty folder under the system temporary folder, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

struct CommandResult {
    int exitCode = -1;
    std::string out;  // captured standard output (binary-safe)
};

// Runs a shell command, feeding `input` to its standard input; standard error passes through.
CommandResult runCommand(const std::string &command, const std::string &input = std::string());

// True when `program` is found on PATH.
bool haveProgram(const std::string &program);

std::vector<unsigned char> readFileBytes(const std::filesystem::path &p);
void writeFileBytes(const std::filesystem::path &p, const void *data, size_t n);

std::string toHex(const void *data, size_t n);
// Bytes of hex text, two digits a byte (a trailing odd digit is ignored).
std::vector<unsigned char> fromHex(const std::string &hex);

// n bytes from a Mersenne twister started at seed (tests print the seed when they fail).
std::vector<unsigned char> randomBytes(size_t n, uint32_t seed);

// The sanitizer the test programs were built with. Long single-threaded loops may take fewer
// rounds under ThreadSanitizer, whose slowdown finds nothing in them.
enum class Sanitizer { None, Address, Thread };
Sanitizer builtWithSanitizer();

// Everything the logger has recorded, as text.
std::string logText(_ovLogger &log);

}  // namespace testsupport
