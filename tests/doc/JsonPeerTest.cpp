// The JSON parser and emitter against python3's json: the JSONTestSuite parsing files (values of
// every y_ file, the n_ files our tolerant parser takes as JSON, no crash on any file) and random
// documents emitted compact and indented and read back value by value (same value as python's,
// indented layout byte for byte).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "doc/json/ClsJsonArray.h"
#include "doc/json/ClsJsonObject.h"
#include "doc/json/JsonNodes.h"
#include "doc/json/JsonParser.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::runCommand;
using testsupport::toHex;

namespace {

// n_ files whose value our parser reads as valid JSON (the parser does not validate). A change in
// what the parser tolerates shows up as a difference from this list.
const std::set<std::string> kAcceptedInvalid = {
    "n_array_1_true_without_comma.json",
    "n_array_comma_after_close.json",
    "n_array_comma_and_number.json",
    "n_array_double_comma.json",
    "n_array_double_extra_comma.json",
    "n_array_extra_close.json",
    "n_array_extra_comma.json",
    "n_array_incomplete.json",
    "n_array_just_comma.json",
    "n_array_missing_value.json",
    "n_array_newlines_unclosed.json",
    "n_array_number_and_comma.json",
    "n_array_number_and_several_commas.json",
    "n_array_unclosed.json",
    "n_array_unclosed_trailing_comma.json",
    "n_array_unclosed_with_new_lines.json",
    "n_array_unclosed_with_object_inside.json",
    "n_number_NaN.json",
    "n_number_infinity.json",
    "n_number_minus_infinity.json",
    "n_object_bracket_key.json",
    "n_object_comma_instead_of_colon.json",
    "n_object_emoji.json",
    "n_object_garbage_at_end.json",
    "n_object_key_with_single_quotes.json",
    "n_object_missing_colon.json",
    "n_object_missing_key.json",
    "n_object_missing_semicolon.json",
    "n_object_no-colon.json",
    "n_object_non_string_key.json",
    "n_object_non_string_key_but_huge_number_instead.json",
    "n_object_repeated_null_null.json",
    "n_object_several_trailing_commas.json",
    "n_object_single_quote.json",
    "n_object_trailing_comma.json",
    "n_object_trailing_comment.json",
    "n_object_trailing_comment_open.json",
    "n_object_trailing_comment_slash_open.json",
    "n_object_trailing_comment_slash_open_incomplete.json",
    "n_object_two_commas_in_a_row.json",
    "n_object_unquoted_key.json",
    "n_object_unterminated-value.json",
    "n_object_with_single_string.json",
    "n_object_with_trailing_garbage.json",
    "n_string_1_surrogate_then_escape.json",
    "n_string_backslash_00.json",
    "n_string_escape_x.json",
    "n_string_escaped_backslash_bad.json",
    "n_string_escaped_ctrl_char_tab.json",
    "n_string_incomplete_escape.json",
    "n_string_incomplete_escaped_character.json",
    "n_string_invalid_backslash_esc.json",
    "n_string_invalid_unicode_escape.json",
    "n_string_invalid_utf8_after_escape.json",
    "n_string_leading_uescaped_thinspace.json",
    "n_string_no_quotes_with_bad_escape.json",
    "n_string_start_escape_unclosed.json",
    "n_string_unescaped_ctrl_char.json",
    "n_string_unescaped_newline.json",
    "n_string_unescaped_tab.json",
    "n_string_unicode_CapitalU.json",
    "n_string_with_trailing_garbage.json",
    "n_structure_array_trailing_garbage.json",
    "n_structure_array_with_extra_array_close.json",
    "n_structure_array_with_unclosed_string.json",
    "n_structure_close_unopened_array.json",
    "n_structure_comma_instead_of_closing_brace.json",
    "n_structure_double_array.json",
    "n_structure_lone-open-bracket.json",
    "n_structure_object_followed_by_closing_object.json",
    "n_structure_object_with_trailing_garbage.json",
    "n_structure_open_array_comma.json",
    "n_structure_open_array_open_object.json",
    "n_structure_open_array_open_string.json",
    "n_structure_open_array_string.json",
    "n_structure_open_object.json",
    "n_structure_open_object_close_array.json",
    "n_structure_open_object_comma.json",
    "n_structure_open_object_open_array.json",
    "n_structure_open_object_open_string.json",
    "n_structure_open_object_string_with_apostrophes.json",
    "n_structure_trailing_#.json",
    "n_structure_uescaped_LF_before_string.json",
    "n_structure_unclosed_array.json",
    "n_structure_unclosed_object.json",
};

void appendQuoted(const orvane::StringBuffer &sb, std::string &out)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (uint32_t i = 0; i < sb.length(); ++i) {
        const unsigned char c = (unsigned char)sb.getString()[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += (char)c;
        }
    }
    out += '"';
}

bool canonValue(const _ovJsonValue *v, std::string &out, int depth);

// JSON built from what our reads give (names and strings unescaped, then re-escaped), so python
// sees the values our readers produce. Depth-bounded: deeper trees count as not accepted.
bool canonObject(const _ovJsonObject *obj, std::string &out, int depth)
{
    if (depth > 200)
        return false;
    out += '{';
    for (int i = 0; i < obj->getNumMembers(); ++i) {
        const _ovJsonMember *m = obj->getMember(i);
        if (m->m_value == nullptr)
            continue;  // the emitter leaves such members out too
        if (out.back() != '{')
            out += ',';
        orvane::StringBuffer name;
        if (!obj->getNameAt(i, name))
            return false;
        appendQuoted(name, out);
        out += ':';
        if (!canonValue(m->m_value, out, depth + 1))
            return false;
    }
    out += '}';
    return true;
}

bool canonValue(const _ovJsonValue *v, std::string &out, int depth)
{
    if (depth > 200)
        return false;
    if (v->m_form == kJsonFormObject)
        return canonObject(v->m_store.object, out, depth + 1);
    if (v->m_form == kJsonFormArray) {
        out += '[';
        for (int i = 0; i < v->getArraySize(); ++i) {
            if (i)
                out += ',';
            const _ovJsonBase *e = v->elementAt(i);
            const bool ok = e->m_kind == kJsonKindObject
                                ? canonObject(static_cast<const _ovJsonObject *>(e), out, depth + 1)
                                : canonValue(static_cast<const _ovJsonValue *>(e), out, depth + 1);
            if (!ok)
                return false;
        }
        out += ']';
        return true;
    }
    orvane::StringBuffer sb;
    if (!v->getString(sb))
        return false;
    if (v->m_quoted)
        appendQuoted(sb, out);
    else
        out.append(sb.getString(), sb.length());
    return true;
}

std::string canonOfText(const std::string &text)
{
    _ovJsonDoc doc;
    DataBuffer db;
    db.append(text.data(), (uint32_t)text.size());
    LogNull log;
    std::string out;
    if (!parseJsonDoc(&doc, db, true, nullptr, false, log) || !canonObject(doc.m_root, out, 0))
        return std::string();
    return out;
}

// Every public way in: object and array loads, compact and indented emission, reads by index.
void exerciseHandles(const std::string &text)
{
    LogNull log;
    ClsJsonObject *obj = ClsJsonObject::createNew();
    XString x(text.c_str());
    obj->Load(x);
    obj->loadJson(text.data(), (uint32_t)text.size(), log);
    for (bool compact : {true, false}) {
        obj->setEmitCompact(compact);
        orvane::StringBuffer sb;
        obj->emitSb(sb, log);
    }
    for (int i = -1; i <= obj->getSize(); ++i) {
        XString s;
        obj->StringAt(i, s);
        obj->TypeAt(i);
        if (ClsJsonObject *o = obj->ObjectAt(i))
            o->decRefCount();
        if (ClsJsonArray *a = obj->ArrayAt(i)) {
            a->getAsText(s);
            a->decRefCount();
        }
    }
    obj->decRefCount();
    ClsJsonArray *arr = ClsJsonArray::createNew();
    arr->Load(x, log);
    XString s;
    arr->getAsText(s);
    arr->decRefCount();
}

const char *kSuiteChecker = R"PY(
import json, sys
for line in sys.stdin:
    name, path, direct, wrapped = line.split()
    raw = open(path, 'rb').read()
    try:
        want = json.loads(raw); py_ok = True
    except Exception:
        py_ok = False
    def load(h):
        try:
            return True, json.loads(bytes.fromhex(h[1:]).decode('utf-8'))
        except Exception:
            return False, None
    w_ok, w = load(wrapped)
    w_ok = w_ok and isinstance(w, dict) and 'v' in w
    d_ok, d = load(direct)
    w_eq = py_ok and w_ok and w['v'] == want
    d_eq = py_ok and isinstance(want, dict) and d_ok and d == want
    print(name, int(py_ok), int(w_ok), int(w_eq), int(isinstance(want, dict) if py_ok else 0), int(d_eq))
)PY";

TEST(JsonPeer, JsonTestSuite)
{
    const fs::path dir = testsupport::testdataDir() / "json-test-suite" / "test_parsing";
    if (!fs::is_directory(dir))
        GTEST_SKIP() << "no JSONTestSuite at " << dir;
    if (!testsupport::haveProgram("python3"))
        GTEST_SKIP() << "python3 not found";
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().extension() == ".json")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 300u);

    std::string batch;
    for (const fs::path &f : files) {
        const std::vector<unsigned char> bytes = testsupport::readFileBytes(f);
        const std::string text(bytes.begin(), bytes.end());
        exerciseHandles(text);
        const std::string direct = canonOfText(text);
        const std::string wrapped = canonOfText("{\"v\": " + text + "}");
        // "x" keeps an empty text from vanishing between the separators.
        batch += f.filename().string() + " " + f.string() + " x" + toHex(direct.data(), direct.size()) + " x" +
                 toHex(wrapped.data(), wrapped.size()) + "\n";
    }
    testsupport::TempDir tmp;
    const fs::path script = tmp.path() / "check.py";
    testsupport::writeFileBytes(script, kSuiteChecker, strlen(kSuiteChecker));
    const testsupport::CommandResult r = runCommand("python3 " + script.string(), batch);
    ASSERT_EQ(r.exitCode, 0);

    std::istringstream lines(r.out);
    std::string name;
    int pyOk, wOk, wEq, isDict, dEq, checked = 0;
    std::set<std::string> accepted;
    while (lines >> name >> pyOk >> wOk >> wEq >> isDict >> dEq) {
        ++checked;
        SCOPED_TRACE(name);
        if (name.rfind("y_", 0) == 0) {
            EXPECT_TRUE(pyOk);
            EXPECT_TRUE(wEq) << "value differs from python's";
            if (isDict) {
                EXPECT_TRUE(dEq) << "top-level object differs from python's";
            }
        } else if (name.rfind("n_", 0) == 0 && wOk) {
            accepted.insert(name);
        }
    }
    EXPECT_EQ(checked, (int)files.size());
    std::string added, missing;
    for (const std::string &n : accepted)
        if (!kAcceptedInvalid.count(n))
            added += "\"" + n + "\",\n";
    for (const std::string &n : kAcceptedInvalid)
        if (!accepted.count(n))
            missing += n + "\n";
    EXPECT_TRUE(added.empty()) << "n_ files newly read as JSON:\n" << added;
    EXPECT_TRUE(missing.empty()) << "n_ files no longer read as JSON:\n" << missing;
}

const char *kRoundTripGenerator = R"PY(
import json, random, sys
seed = int(sys.argv[1]); rng = random.Random(seed)
ALPHA = 'abc XYZ 019 "\\/\b\f\n\r\t\x01\x1f\x7f e\u00e9\u00df\u4e2d\u2028\U0001F600\U00010348{}:,|'
def s():
    return ''.join(rng.choice(ALPHA) for _ in range(rng.randrange(0, 24)))
def num():
    k = rng.randrange(4)
    if k == 0: return rng.randrange(-10**6, 10**6)
    if k == 1: return rng.randrange(-2**70, 2**70)
    if k == 2: return rng.uniform(-1e6, 1e6)
    return rng.choice([0.0, -0.0, 1e-300, 1.5e300, 0.1])
def val(d):
    k = rng.randrange(9 if d < 6 else 6)
    if k < 2: return s()
    if k < 4: return num()
    if k == 4: return rng.choice([True, False])
    if k == 5: return None
    if k < 8: return obj(d + 1)
    return [val(d + 1) for _ in range(rng.randrange(0, 5))]
def obj(d):
    return {s(): val(d) for _ in range(rng.randrange(0, 6))}
for _ in range(400):
    doc = {s(): val(0) for _ in range(rng.randrange(1, 8))}
    ea = rng.random() < 0.5
    form = rng.randrange(3)
    if form == 0: t = json.dumps(doc, ensure_ascii=ea, separators=(',', ':'))
    elif form == 1: t = json.dumps(doc, ensure_ascii=ea)
    else: t = json.dumps(doc, ensure_ascii=ea, indent=rng.randrange(0, 5))
    print(int(ea), t.encode('utf-8').hex())
)PY";

// The expected indented layout: python's indent=2 text (with the input's ensure_ascii choice),
// an empty list written as "[", line break, "]" at the list's own indentation, and a final line
// break unless the whole document is the empty object.
const char *kRoundTripChecker = R"PY(
import json, sys
bad = 0; n = 0
for line in sys.stdin:
    ea, rest = line.split(' ', 1)
    src, compact, indented, read = (bytes.fromhex(h[1:]).decode('utf-8') for h in rest.split())
    n += 1
    want = json.loads(src)
    layout = json.dumps(want, indent=2, ensure_ascii=ea == '1')
    out = []
    for l in layout.split('\n'):
        if l.endswith('[]') or l.endswith('[],'):
            pad = l[:len(l) - len(l.lstrip(' '))]
            tail = ',' if l.endswith(',') else ''
            out.append(l[:l.rindex('[]')] + '[')
            out.append(pad + ']' + tail)
        else:
            out.append(l)
    layout = '\n'.join(out) + ('' if layout == '{}' else '\n')
    for what, text in (('compact', compact), ('indented', indented), ('read', read)):
        if json.loads(text) != want:
            bad += 1; print('VALUE', what, src[:200]); break
    if indented != layout:
        bad += 1; print('LAYOUT', repr(src[:200]), repr(indented[:300]), repr(layout[:300]))
print('checked', n, 'bad', bad)
)PY";

TEST(JsonPeer, RandomDocumentsRoundTrip)
{
    if (!testsupport::haveProgram("python3"))
        GTEST_SKIP() << "python3 not found";
    const unsigned seed = 20261212;
    SCOPED_TRACE("seed " + std::to_string(seed));
    testsupport::TempDir tmp;
    const fs::path gen = tmp.path() / "gen.py";
    const fs::path check = tmp.path() / "check.py";
    testsupport::writeFileBytes(gen, kRoundTripGenerator, strlen(kRoundTripGenerator));
    testsupport::writeFileBytes(check, kRoundTripChecker, strlen(kRoundTripChecker));
    const testsupport::CommandResult docs = runCommand("python3 " + gen.string() + " " + std::to_string(seed));
    ASSERT_EQ(docs.exitCode, 0);

    std::istringstream lines(docs.out);
    std::string flag, hex, batch;
    int count = 0;
    while (lines >> flag >> hex) {
        DataBuffer db;
        ASSERT_TRUE(orvane::StringBuffer::hexDecodeToDb(hex.c_str(), (uint32_t)hex.size(), db)) << hex;
        ClsJsonObject *h = ClsJsonObject::createNew();
        LogNull log;
        ASSERT_TRUE(h->loadJson(db.getData(), db.getSize(), log));
        std::string fields = " " + flag + " x" + hex;
        for (bool compact : {true, false}) {
            h->setEmitCompact(compact);
            h->m_emitCrLf = false;
            orvane::StringBuffer sb;
            ASSERT_TRUE(h->emitSb(sb, log));
            fields += " x" + toHex(sb.getString(), sb.length());
        }
        h->decRefCount();
        // The values as our readers give them (escapes resolved), re-escaped.
        const std::string read = canonOfText(std::string(db.getData(), db.getData() + db.getSize()));
        ASSERT_FALSE(read.empty());
        fields += " x" + toHex(read.data(), read.size());
        batch += fields.substr(1) + "\n";
        ++count;
    }
    ASSERT_EQ(count, 400);
    const testsupport::CommandResult r = runCommand("python3 " + check.string(), batch);
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("checked 400 bad 0"), std::string::npos) << r.out.substr(0, 4000);
}

}  // namespace
