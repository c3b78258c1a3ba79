// Fortuna against an independent model of the generator written with python3's hashlib and
// the cryptography package's AES: the pools, the reseed schedule, the counter and the rekey
// after each request must agree byte for byte over a script of events and requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/random/PrngFortuna.h"
#include "crypto/random/platform/SystemEntropy.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

namespace {

const char *const kModel = R"PY(
import sys, hashlib, base64
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
class Fortuna:
    def __init__(s):
        s.pools = [None] * 32; s.key = bytes(32); s.ctr = 0
        s.next = 0; s.p0 = 0; s.req = 0; s.rc = 0
    def enc(s, n):
        e = Cipher(algorithms.AES(s.key), modes.ECB()).encryptor()
        return e.update(n.to_bytes(16, 'little'))
    def block(s):
        b = s.enc(s.ctr); s.ctr = (s.ctr + 1) % (1 << 128); return b
    def add(s, ev):
        n = min(len(ev), 32); i = s.next
        if s.pools[i] is None: s.pools[i] = hashlib.sha256()
        s.pools[i].update(bytes([0, n]) + ev[:n])
        if i == 0: s.p0 += n
        s.next = (i + 1) % 32
    def reseed(s):
        s.rc += 1; h = hashlib.sha256(s.key)
        for i in range(32):
            if i > 0 and (s.rc >> (i - 1)) & 1: break
            if s.pools[i] is None: continue
            d = s.pools[i].digest(); h.update(d)
            s.pools[i] = hashlib.sha256(d)
        s.key = h.digest(); s.ctr = (s.ctr + 1) % (1 << 128); s.p0 = 0; s.req = 0
    def gen(s, n):
        if n == 0: return b''
        r = s.req; s.req += 1
        if r == 9 or s.p0 >= 64: s.reseed()
        out = b''.join(s.block() for _ in range((n + 15) // 16))[:n]
        s.key = s.block() + s.block()
        return out
    def export(s):
        out = b''
        for i in range(32):
            if s.pools[i] is None: continue
            d = s.pools[i].digest(); s.pools[i] = hashlib.sha256(d); out += d
        return base64.b64encode(out).decode()
f = Fortuna()
for line in sys.stdin:
    op, _, arg = line.strip().partition(' ')
    if op == 'add': f.add(bytes.fromhex(arg)); print('-')
    elif op == 'gen': print(f.gen(int(arg)).hex() or 'empty')
    elif op == 'reseed': f.reseed(); print('-')
    elif op == 'export': print(f.export() or 'empty')
    elif op == 'import':
        raw = base64.b64decode(arg)
        for i in range(32):
            if len(raw) >= 32 * (i + 1): f.add(raw[32 * i:32 * i + 32])
        print('-')
)PY";

struct Op {
    std::string op;
    std::string arg;
};

std::string hexOf(const std::vector<unsigned char> &v) { return testsupport::toHex(v.data(), v.size()); }

}  // namespace

TEST(Fortuna, AgreesWithModelOverReseedScheduleCounterAndPools)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 is not available";
    std::vector<Op> ops;
    auto add = [&](size_t n, uint32_t seed) { ops.push_back({"add", hexOf(testsupport::randomBytes(n, seed))}); };
    // A fresh generator: nothing for 0 bytes, then one counter block and two key blocks.
    ops.push_back({"gen", "0"});
    ops.push_back({"gen", "1"});
    ops.push_back({"gen", "33"});
    // A 40-byte event counts 32 bytes; events go to pools 0..31 and wrap to 0.
    add(40, 1);
    for (uint32_t i = 0; i < 33; i++)
        add(1 + i % 7, 100 + i);
    // Requests 1..9 after a reseed keep the key schedule; the tenth reseeds.
    for (int i = 0; i < 12; i++)
        ops.push_back({"gen", std::to_string(1 + 5 * i)});
    // Pool 0 reaching 64 bytes reseeds on the next request.
    for (uint32_t i = 0; i < 64; i++)
        add(32, 500 + i);
    ops.push_back({"gen", "16"});
    ops.push_back({"gen", "17"});
    // Explicit reseeds 2..9 draw on pools 0; 0,1; 0; 0,1,2 ...
    for (int i = 0; i < 8; i++) {
        ops.push_back({"reseed", ""});
        ops.push_back({"gen", "48"});
    }
    ops.push_back({"export", ""});
    ops.push_back({"gen", "20"});
    // 100 decoded bytes import as three events.
    std::vector<unsigned char> imported = testsupport::randomBytes(100, 900);
    orvane::StringBuffer b64;
    {
        DataBuffer db;
        db.append(imported.data(), (uint32_t)imported.size());
        db.encodeContents("base64", b64);
    }
    ops.push_back({"import", b64.getString()});
    ops.push_back({"reseed", ""});
    ops.push_back({"gen", "64"});
    // Longer requests: several runs of counter blocks, a short run and a partial block.
    ops.push_back({"gen", "300"});
    ops.push_back({"gen", "128"});

    std::string input;
    for (const Op &o : ops)
        input += o.op + " " + o.arg + "\n";
    bool ok = false;
    const auto lines = pypeer::runLines(kModel, input, &ok);
    ASSERT_TRUE(ok) << "python3 model failed";
    ASSERT_EQ(lines.size(), ops.size());

    _ovPrngFortuna fortuna;
    LogNull log;
    ASSERT_TRUE(fortuna.initialize(log));
    // Null and empty events change nothing (the model never sees them).
    ASSERT_TRUE(fortuna.addEntropy(nullptr, 5, log));
    ASSERT_TRUE(fortuna.addEntropy((const unsigned char *)"x", 0, log));
    for (size_t i = 0; i < ops.size(); i++) {
        const Op &o = ops[i];
        SCOPED_TRACE("step " + std::to_string(i) + ": " + o.op + " " + o.arg.substr(0, 40));
        std::string got = "-";
        if (o.op == "add") {
            DataBuffer ev;
            ev.appendEncoded(o.arg.c_str(), "hex");
            ASSERT_TRUE(fortuna.addEntropy(ev.getData(), ev.getSize(), log));
        } else if (o.op == "gen") {
            DataBuffer out;
            ASSERT_TRUE(fortuna.genRandom((uint32_t)std::stoul(o.arg), out, log));
            got = out.getSize() ? testsupport::toHex(out.getData(), out.getSize()) : "empty";
        } else if (o.op == "reseed") {
            ASSERT_TRUE(fortuna.reseed(log));
        } else if (o.op == "export") {
            orvane::StringBuffer sb;
            ASSERT_TRUE(fortuna.exportEntropy(sb));
            got = sb.length() ? sb.getString() : "empty";
        } else {
            ASSERT_TRUE(fortuna.importEntropy(o.arg.c_str(), log));
        }
        ASSERT_EQ(got, lines[i]);
    }
}

TEST(Fortuna, GetEntropyRefusesBadArgumentsAndReportsAMissingSource)
{
    LogNull log;
    unsigned char a[64] = {}, b[64] = {};
    EXPECT_FALSE(getEntropy(-1, a, log));
    EXPECT_FALSE(getEntropy(8, nullptr, log));
    EXPECT_TRUE(getEntropy(0, a, log));
    ASSERT_TRUE(getEntropy(64, a, log));
    ASSERT_TRUE(getEntropy(64, b, log));
    EXPECT_NE(std::string((char *)a, 64), std::string((char *)b, 64));
    EXPECT_NE(std::string((char *)a, 64), std::string(64, '\0'));
    systemEntropySimulateFailure(true);
    EXPECT_FALSE(getEntropy(16, a, log));
    systemEntropySimulateFailure(false);
}
