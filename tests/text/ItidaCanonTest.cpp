// ITIDA canonical form: random documents made by a python3 script that writes the JSON text and
// the expected canonical bytes side by side, the first-document option, failures, and a
// document nested far deeper than any call stack would allow.
#include "text/ItidaCanon.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/PythonPeer.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "text/_clsEncode.h"

namespace {

std::string str(const DataBuffer &db) { return std::string((const char *)db.getData(), db.getSize()); }

class ErrorLog : public LogBase {
public:
    bool logError(const char *t) override
    {
        errors += std::string(t ? t : "") + "\n";
        return true;
    }
    std::string errors;
};

std::string canon(const std::string &json, const char *options = "")
{
    DataBuffer in, out;
    in.append(json.data(), (uint32_t)json.size());
    out.append("old", 3);
    LogNull log;
    log.m_options.append(options);
    EXPECT_TRUE(ItidaCanonFirstDoc(in, out, log)) << json;
    return str(out);
}

const char *kGenerator = R"PY(
import json, random, sys
random.seed(int(sys.argv[1]) if len(sys.argv) > 1 else 0x17DA)
def q(s): return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'
def rstr():
    return ''.join(random.choice('ab Z"\\/\n\té€😀_-') for _ in range(random.randrange(6)))
def scalar():
    k = random.randrange(5)
    if k == 0: s = rstr(); return json.dumps(s, ensure_ascii=random.random() < 0.5), q(s)
    if k == 1: n = str(random.randrange(-10**6, 10**6)); return n, q(n)
    if k == 2: n = '%d.%d' % (random.randrange(100), random.randrange(100)); return n, q(n)
    if k == 3: b = random.choice(['true', 'false']); return b, q(b)
    return 'null', q('null')
def value(depth, name):          # (json text, canonical text after the member's name)
    k = random.randrange(4) if depth < 4 else 0
    if k == 1: return obj(depth + 1)
    if k == 2: return arr(depth + 1, name)
    return scalar()
def arr(depth, name):            # name None: elements of an array inside an array
    items = []; c = ''
    for _ in range(random.randrange(4)):
        k = random.randrange(4) if depth < 4 else 0
        if k == 1: t, cc = obj(depth + 1)
        elif k == 2: t, cc = arr(depth + 1, None)
        else: t, cc = scalar()
        items.append(t); c += (q(name) if name is not None else '') + cc
    return '[' + ','.join(items) + ']', c
def obj(depth):
    members = []; c = ''
    for i in range(random.randrange(5)):
        name = random.choice(['id', 'Name', 'x', 'unitValue', 'ä']) + str(i)
        upper = ''.join(ch.upper() if ch.isascii() else ch for ch in name)   # ASCII letters only
        t, cc = value(depth, upper)
        members.append(json.dumps(name) + ':' + t)
        # An array member names each element instead of itself.
        c += cc if t.startswith('[') else q(upper) + cc
    return '{' + ','.join(members) + '}', c
for _ in range(200):
    t, c = obj(0)
    print(t.encode().hex(), c.encode().hex() or '-')
)PY";

TEST(ItidaCanon, RandomDocumentsMatchPythonWalk)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not on PATH";
    SCOPED_TRACE("python random.seed 0x17DA");
    bool ok = false;
    const auto lines = pypeer::runLines(kGenerator, "", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), 200u);
    for (const auto &line : lines) {
        std::istringstream f(line);
        std::string jsonHex, canonHex;
        f >> jsonHex >> canonHex;
        const std::string json = pypeer::fromHex(jsonHex);
        SCOPED_TRACE(json);
        EXPECT_EQ(canon(json), canonHex == "-" ? "" : pypeer::fromHex(canonHex));
    }
}

TEST(ItidaCanon, Rules)
{
    EXPECT_EQ(canon(R"({"a":"x\"y","b":[1,2]})"), R"("A""x\"y""B""1""B""2")");
    EXPECT_EQ(canon(R"({"p":{"q":"a\\b"},"r":[[1,[2]],{"s":null}],"t":[]})"), R"("P""Q""a\\b""R""1""2""R""S""null")");

    const std::string docs = R"({"documents":[{"k":"v"},{"k":"w"}],"z":true})";
    EXPECT_EQ(canon(docs, "Foo,ItidaCanonFirstDoc"), R"("K""v")");
    EXPECT_EQ(canon(docs), R"("DOCUMENTS""K""v""DOCUMENTS""K""w""Z""true")");

    struct {
        const char *json, *options, *error;
    } failures[] = {
        {R"({"documents":["x"]})", "ItidaCanonFirstDoc", "Failed to load ITIDA JSON (2)"},
        {R"({"documents":[]})", "ItidaCanonFirstDoc", "Failed to load ITIDA JSON (2)"},
    };
    for (const auto &c : failures) {
        SCOPED_TRACE(c.json);
        DataBuffer in, out;
        in.append(c.json, (uint32_t)strlen(c.json));
        out.append("old", 3);
        ErrorLog log;
        log.m_options.append(c.options);
        EXPECT_FALSE(ItidaCanonFirstDoc(in, out, log));
        EXPECT_NE(log.errors.find(c.error), std::string::npos) << log.errors;
        EXPECT_EQ(out.getSize(), 0u);
    }

    // Deep nesting walks on the heap.
    std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_EQ(canon(deep), "\"A\"");
}

TEST(ItidaCanon, ThroughEncodingNumber29)
{
    _clsEncode enc;
    enc.setEncodingCode(29);
    DataBuffer json;
    json.append("{\"n\":\"\xC3\xA9\"}", 11);
    XString out("pre:");
    LogNull log;
    ASSERT_TRUE(enc.encodeBytes(json, out, true, log));
    EXPECT_STREQ(out.getUtf8(), "pre:\"N\"\"\xC3\xA9\"");
    DataBuffer back;
    EXPECT_FALSE(enc.decodeText(out, back, false, log));
}

}  // namespace
