// LogBase::logDataHash: one name/value line holding the digest in the named encoding,
// compared with python3's hashlib and base64 on random data from a fixed seed.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/LogBase.h"
#include "support/TestSupport.h"

namespace {

class DataLog : public LogBase {
public:
    bool logData(const char *n, const char *v) override
    {
        lines.emplace_back(std::string(n ? n : "<null>") + "=" + (v ? v : "<null>"));
        return true;
    }
    std::vector<std::string> lines;
};

struct Case {
    const char *hashName, *pyHash, *encoding, *pyForm;
};
// pyForm names the python expression applied to the digest d.
const Case kCases[] = {
    {"sha1", "sha1", "base64", "b64"},         {"SHA-256", "sha256", "hex", "HEX"},
    {"sha384", "sha384", "hexlower", "hex"},   {"sha512", "sha512", "base64url", "b64url"},
    {"md5", "md5", "decimal", "dec"},          {"sha256", "sha256", "fingerprint", "fp"},
    {"no-such-hash", "sha1", "Base32", "b32"}, {" Sha_1 digest ", "sha1", "base64", "b64"},
    {"sha256", "sha256", "xyz", "empty"},
};

const char *kScript = R"PY(
import sys, hashlib, base64
forms = {
    'b64': lambda d: base64.b64encode(d).decode(),
    'HEX': lambda d: d.hex().upper(),
    'hex': lambda d: d.hex(),
    'b64url': lambda d: base64.urlsafe_b64encode(d).decode().rstrip('='),
    'dec': lambda d: str(int.from_bytes(d, 'big')),
    'fp': lambda d: ':'.join('%02x' % b for b in d),
    'b32': lambda d: base64.b32encode(d).decode(),
    'empty': lambda d: '',
}
for line in sys.stdin:
    h, form, data = (line.split() + [''])[:3]
    print('digest=' + forms[form](hashlib.new(h, bytes.fromhex(data)).digest()))
)PY";

TEST(LogDataHash, MatchesHashlib)
{
    if (!testsupport::haveProgram("python3"))
        GTEST_SKIP() << "python3 not on PATH";
    SCOPED_TRACE("seed 0x10DA7A5E");
    std::mt19937 rng(0x10DA7A5Eu);
    std::vector<std::string> data;
    std::string input;
    for (int round = 0; round < 12; ++round) {
        std::string d;
        const size_t n = round == 0 ? 0 : rng() % 400;
        for (size_t i = 0; i < n; ++i)
            d.push_back((char)(rng() & 0xFF));
        data.push_back(d);
        for (const Case &c : kCases)
            input += std::string(c.pyHash) + " " + c.pyForm + " " + testsupport::toHex(d.data(), d.size()) + "\n";
    }
    testsupport::TempDir dir;
    const auto script = dir.path() / "peer.py";
    testsupport::writeFileBytes(script, kScript, std::strlen(kScript));
    const auto r = testsupport::runCommand("python3 '" + script.string() + "'", input);
    ASSERT_EQ(r.exitCode, 0);
    std::istringstream want(r.out);

    for (const std::string &d : data) {
        for (const Case &c : kCases) {
            SCOPED_TRACE(std::string(c.hashName) + " / " + c.encoding + " / " + std::to_string(d.size()) + " bytes");
            std::string expect;
            ASSERT_TRUE(std::getline(want, expect));
            DataLog log;
            log.logDataHash("digest", c.hashName, c.encoding, d.data(), (uint32_t)d.size());
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_EQ(log.lines[0], expect);
        }
    }
}

TEST(LogDataHash, SilentWhileSuppressed)
{
    DataLog log;
    log.pushSuppress(true);
    log.logDataHash("digest", "sha256", "hex", "abc", 3);
    EXPECT_TRUE(log.lines.empty());
    log.popSuppress();
    log.logDataHash("digest", "sha256", "hex", "abc", 3);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "digest=BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
}

}  // namespace
