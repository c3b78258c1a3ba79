// The JSON handles and paths: auto-created structures, path syntax and its failure texts,
// loading from text and files, shared documents that outlive their first handle, handles on
// removed nodes, and the log's last-JSON record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc/json/ClsJsonArray.h"
#include "doc/json/ClsJsonObject.h"
#include "doc/json/JsonNodes.h"
#include "doc/json/JsonPath.h"
#include "foundation/LogBase.h"
#include "foundation/RefCountedObject.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "support/TestSupport.h"

using testsupport::logText;

namespace {

// Releases one reference of a handle at scope end.
template <class T>
struct Held {
    explicit Held(T *p) : h(p) {}
    Held(Held &&other) noexcept : h(other.h) { other.h = nullptr; }
    Held(const Held &) = delete;
    ~Held()
    {
        if (h)
            h->decRefCount();
    }
    T *operator->() const { return h; }
    T *h;
};

std::string text(ClsBase &h)
{
    XString x;
    h.getAsText(x);
    return x.getUtf8();
}

Held<ClsJsonObject> load(const std::string &json)
{
    Held<ClsJsonObject> h(ClsJsonObject::createNew());
    LogNull log;
    EXPECT_TRUE(h->loadJson(json.data(), (uint32_t)json.size(), log));
    return h;
}

TEST(JsonHandle, NewHandlesEmitEmptyContainers)
{
    Held<ClsJsonObject> obj(ClsJsonObject::createNew());
    Held<ClsJsonArray> arr(ClsJsonArray::createNew());
    EXPECT_EQ(text(*obj.h), "{}");
    EXPECT_EQ(text(*arr.h), "[]");
}

TEST(JsonPath, AutoCreateBuildsStructures)
{
    struct Case {
        std::vector<const char *> paths;
        const char *json;
    } cases[] = {
        {{"a.b[0].c"}, R"({"a":{"b":[{"c":"v"}]}})"},
        {{"list[5]"}, R"({"list":["v"]})"},
        {{"list[]", "list[*]", "list[0]"}, R"({"list":["v","v"]})"},
        {{"m[0][0]", "m[0][0]"}, R"({"m":[["v"]]})"},
        {{".a", "\"x.y\"", "first name"}, R"({"a":"v","x.y":"v","first name":"v"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        Held<ClsJsonObject> h(ClsJsonObject::createNew());
        LogNull log;
        for (const char *p : c.paths)
            EXPECT_TRUE(h->updateString(p, "v", log)) << p;
        EXPECT_EQ(text(*h.h), c.json);
    }
}

TEST(JsonPath, ResolutionAndFailureTexts)
{
    Held<ClsJsonObject> h = load(R"({"a":"s","o":{"k":1},"x":[10,11,12,{"d":[7]}],"first name":"f","x.y":"q"})");
    struct Case {
        const char *path;
        const char *value;  // expected string, or null for a failure
        const char *message;  // expected in the log on failure
    } cases[] = {
        {"x[i]", "12", nullptr},
        {"x[I]", "12", nullptr},
        {"x[j]", "10", nullptr},
        {"x[3].d[0]", "7", nullptr},
        {" .o.k", "1", nullptr},
        {"first name", "f", nullptr},
        {"\"x.y\"", "q", nullptr},
        {"o.", nullptr, nullptr},
        {"a.b", nullptr, "Value expected to be an object."},
        {"o[0]", nullptr, "Value expected to be an array."},
        {"a;b", nullptr, "JSON member not found."},
        {"x[4]", nullptr, "JSON array index out-of-bounds"},
        {"x[]", nullptr, "JSON array index out-of-bounds"},
        {"x[*]", nullptr, "JSON array index out-of-bounds"},
        {"x[0", nullptr, "Did not find closing ']' in JSON path."},
        {"x[0].d", nullptr, "JSON path error: expected an object."},
        {"x[3][0]", nullptr, "JSON path error: expected an array."},
        {"x[3]y", nullptr, "JSON path syntax error (1)."},
        {"o\tk", nullptr, "JSON path syntax error (2)."},
        {"\"ab\\", nullptr, "JSON path syntax error.."},
    };
    h->setIndexI(2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        _ovLogger log;
        orvane::StringBuffer sb;
        const bool ok = h->sbOfPath(c.path, sb, log);
        EXPECT_EQ(ok, c.value != nullptr);
        if (c.value) {
            EXPECT_STREQ(sb.getString(), c.value);
        }
        if (c.message) {
            EXPECT_NE(logText(log).find(c.message), std::string::npos) << logText(log);
        }
    }
    LogNull quiet;
    EXPECT_EQ(h->sizeOfArray("x", quiet), 4);
    EXPECT_EQ(h->sizeOfArray("a", quiet), -1);
    EXPECT_EQ(h->intOf("o.k", quiet), 1);
    EXPECT_TRUE(h->hasMember("x[3].d", quiet));
    EXPECT_FALSE(h->hasMember("x[3].e", quiet));
}

TEST(JsonHandle, UpdatesEscapeAndReplace)
{
    Held<ClsJsonObject> h(ClsJsonObject::createNew());
    _ovLogger log;
    ASSERT_TRUE(h->updateString("a.b", "x\"y", log));
    EXPECT_EQ(text(*h.h), R"({"a":{"b":"x\"y"}})");
    orvane::StringBuffer sb;
    ASSERT_TRUE(h->sbOfPath("a.b", sb, log));
    EXPECT_STREQ(sb.getString(), "x\"y");

    EXPECT_FALSE(h->updateInt("a", 5, log));
    EXPECT_NE(logText(log).find("Path did not end at a JSON value (1)"), std::string::npos);
    EXPECT_TRUE(h->updateInt("a.b", -5, log));
    EXPECT_EQ(text(*h.h), R"({"a":{"b":-5}})");
    EXPECT_EQ(h->TypeAt(0), 3);
}

TEST(JsonHandle, TypesNamesAndStrings)
{
    Held<ClsJsonObject> h = load(R"({"s":"t\u00e9","n":-1.5,"o":{"a":1},"a":[1],"b":false,"z":null})");
    const int types[] = {1, 2, 3, 4, 5, 6};
    const char *strings[] = {"t\xC3\xA9", "-1.5", R"({"a":1})", "[1]", "false", "null"};
    ASSERT_EQ(h->getSize(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(h->TypeAt(i), types[i]);
        XString s;
        EXPECT_TRUE(h->StringAt(i, s));
        EXPECT_STREQ(s.getUtf8(), strings[i]);
    }
    EXPECT_EQ(h->TypeAt(6), -1);
    XString name;
    EXPECT_TRUE(h->NameAt(2, name));
    EXPECT_STREQ(name.getUtf8(), "o");
    EXPECT_FALSE(h->NameAt(9, name));
    EXPECT_STREQ(name.getUtf8(), "");
    orvane::StringBuffer n, v;
    EXPECT_TRUE(h->nameAndStringAt(1, n, v));
    EXPECT_STREQ(n.getString(), "n");
    EXPECT_STREQ(v.getString(), "-1.5");
}

TEST(JsonHandle, LoadTextOrFile)
{
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "doc.json").string();
    const std::string body = R"({"fromFile":true})";
    testsupport::writeFileBytes(path, body.data(), body.size());

    struct Case {
        std::string arg;
        bool ok;
        const char *json;
    } cases[] = {
        {path, true, R"({"fromFile":true})"},
        {(dir.path() / "missing.json").string(), true, "{}"},
        {"no braces at all", true, "{}"},
        {R"({"t":1})", true, R"({"t":1})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arg);
        Held<ClsJsonObject> h(ClsJsonObject::createNew());
        XString arg(c.arg.c_str());
        EXPECT_EQ(h->Load(arg), c.ok);
        EXPECT_EQ(text(*h.h), c.json);
    }
}

TEST(JsonHandle, ArrayLoad)
{
    struct Case {
        const char *arg;
        bool ok;
        int size;
        const char *json;
    } cases[] = {
        {"[1,\"two\",{\"3\":3},[4]]", true, 4, R"([1,"two",{"3":3},[4]])"},
        {"  [ ]", true, 0, "[]"},
        {"5", false, 0, "[]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arg);
        Held<ClsJsonArray> a(ClsJsonArray::createNew());
        _ovLogger log;
        XString arg(c.arg);
        EXPECT_EQ(a->Load(arg, log), c.ok);
        EXPECT_EQ(a->getSize(), c.size);
        if (!c.ok) {
            EXPECT_NE(logText(log).find("Unable to get array at index 0."), std::string::npos);
        }
        a->m_emitCompact = true;
        EXPECT_EQ(text(*a.h), c.json);
    }
    Held<ClsJsonArray> a(ClsJsonArray::createNew());
    LogNull log;
    XString arg("[\"s\",{\"k\":\"v\"},[1,2],true]");
    ASSERT_TRUE(a->Load(arg, log));
    EXPECT_EQ(a->TypeAt(0), 1);
    EXPECT_EQ(a->TypeAt(1), 3);
    EXPECT_EQ(a->TypeAt(4), -1);
    EXPECT_EQ(a->ArrayAt(0), nullptr);
    EXPECT_EQ(a->ObjectAt(2), nullptr);
    Held<ClsJsonObject> o(a->ObjectAt(1));
    ASSERT_NE(o.h, nullptr);
    EXPECT_EQ(text(*o.h), R"({"k":"v"})");
    Held<ClsJsonArray> inner(a->ArrayAt(2));
    ASSERT_NE(inner.h, nullptr);
    EXPECT_EQ(inner->getSize(), 2);
    XString s;
    EXPECT_TRUE(a->StringAt(1, s));
    EXPECT_STREQ(s.getUtf8(), R"({"k":"v"})");
}

// Child handles share the document: it lives while any handle holds it, and a handle whose
// node was removed finds nothing.
TEST(JsonHandle, SharedDocumentLifetimeAndRemovedNodes)
{
    ClsJsonObject *parent = ClsJsonObject::createNew();
    LogNull log;
    const std::string json = R"({"a":{"x":1},"b":[1,2],"c":{"y":2}})";
    ASSERT_TRUE(parent->loadJson(json.data(), (uint32_t)json.size(), log));
    Held<ClsJsonObject> last(parent->ObjectAt(-1));
    ClsJsonObject *a = parent->ObjectAt(0);
    ClsJsonArray *b = parent->ArrayAt(1);
    ASSERT_TRUE(last.h && a && b);
    EXPECT_EQ(parent->ObjectAt(1), nullptr);
    EXPECT_EQ(parent->ArrayAt(0), nullptr);
    EXPECT_EQ(text(*last.h), R"({"y":2})");

    // Watch the root object: it must be gone once every handle let go.
    _ovWeakPtr *rootRef = parent->m_nodeRef;
    rootRef->incRefCount();
    parent->decRefCount();
    EXPECT_EQ(text(*a), R"({"x":1})");
    EXPECT_EQ(b->getSize(), 2);
    EXPECT_NE(rootRef->lockPointer(), nullptr);
    rootRef->unlockPointer();

    // Remove member "a" under a's handle.
    ClsJsonObject *c = last->objectOf(".", log);
    EXPECT_EQ(c, nullptr);
    {
        void *root = rootRef->lockPointer();
        ASSERT_NE(root, nullptr);
        navigateJsonPath(static_cast<_ovJsonObject *>(static_cast<_ovJsonBase *>(root)), "a", '.', false, 0,
                         kJsonPathRemove, 0, 0, 0, log);
        rootRef->unlockPointer();
    }
    _ovLogger elog;
    orvane::StringBuffer sb;
    EXPECT_EQ(a->getSize(), 0);
    EXPECT_EQ(a->TypeAt(0), 0);
    EXPECT_EQ(a->ObjectAt(0), nullptr);
    EXPECT_FALSE(a->emitSb(sb, elog));
    EXPECT_NE(logText(elog).find("Internal Error: Failed to lock JSON object."), std::string::npos);
    EXPECT_FALSE(a->updateString("z", "1", elog));

    a->decRefCount();
    b->decRefCount();
    last.h->decRefCount();
    last.h = nullptr;
    EXPECT_EQ(rootRef->lockPointer(), nullptr);
    rootRef->decRefCount();
}

TEST(JsonHandle, ParseIntoChildKeepsRestOfDocument)
{
    Held<ClsJsonObject> h = load(R"({"keep":1,"child":{"old":true}})");
    Held<ClsJsonObject> child(h->ObjectAt(1));
    DataBuffer db;
    db.appendStr(R"({"new":"value beyond fifteen bytes"})");
    LogNull log;
    ASSERT_TRUE(child->parseIntoDoc(db, log));
    EXPECT_EQ(text(*h.h), R"({"keep":1,"child":{"new":"value beyond fifteen bytes"}})");
}

TEST(JsonLastJson, RecordsPathsAndReleases)
{
    LogNull log;
    orvane::StringBuffer path("err");
    log.lastJsonStr(path, "text", "bad \"thing\"");
    log.lastJsonInt(path, "code", 42);
    EXPECT_STREQ(path.getString(), "err");
    orvane::StringBuffer root;
    log.lastJsonStr(root, "top", "t");
    log.lastJsonStrAt("list[0].x", "y");
    ASSERT_NE(log.m_lastJson, nullptr);
    EXPECT_EQ(text(*log.m_lastJson), R"({"err":{"text":"bad \"thing\"","code":42},"top":"t","list":[{"x":"y"}]})");
    log.releaseLastJson();
    EXPECT_EQ(log.m_lastJson, nullptr);
    log.lastJsonStrAt("again", "1");
    EXPECT_EQ(text(*log.m_lastJson), R"({"again":"1"})");
    // The destructor releases the record (checked by the sanitizer build).
}

}  // namespace

// Whatever bytes go in through the handles, the emitted text reloads to the same members:
// no value or name can close its string early or inject members.
TEST(JsonHandle, EmittedTextReloadsToTheSameMembers)
{
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> updates;  // path name, value
        std::vector<std::string> names;  // expected after reloading
    };
    const Case cases[] = {
        {"lead byte before a quote", {{"name", "\xFF\",\"a\":true,\"x\":\""}}, {"name"}},
        {"lead byte before a backslash and a control byte", {{"v", "\xE2\\\x01"}}, {"v"}},
        {"names needing escapes",
         {{"we\"ird", "1"}, {"back\\slash", "2"}, {"ctl\x01", "3"}, {"we\"ird", "4"}},
         {"we\"ird", "back\\slash", "ctl\x01"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Held<ClsJsonObject> h(ClsJsonObject::createNew());
        LogNull log;
        for (const auto &u : c.updates)
            ASSERT_TRUE(h->updateString(u.first.c_str(), u.second.c_str(), log));
        const std::string emitted = text(*h.h);
        Held<ClsJsonObject> back(ClsJsonObject::createNew());
        ASSERT_TRUE(back->loadJson(emitted.data(), (uint32_t)emitted.size(), log)) << emitted;
        ASSERT_EQ(back->getSize(), (int)c.names.size()) << emitted;
        for (size_t i = 0; i < c.names.size(); ++i) {
            XString name;
            ASSERT_TRUE(back->NameAt((int)i, name));
            EXPECT_EQ(std::string(name.getUtf8()), c.names[i]) << emitted;
        }
        // The last update of a name is its value, found again by the same path.
        const auto &last = c.updates.back();
        orvane::StringBuffer value;
        ASSERT_TRUE(back->sbOfPath(last.first.c_str(), value, log));
        EXPECT_EQ(std::string(value.getString(), value.length()), last.second) << emitted;
    }
}

// Stored bytes are written back whole: a trailing NUL in a stored value is not dropped (which
// turned "\<NUL>" into an escaped closing quote).
TEST(JsonHandle, StoredNulBytesAreEmittedWhole)
{
    const std::string doc("{\"a\":\"\\\0\",\"b\":\"c\"}", 18);
    Held<ClsJsonObject> h(ClsJsonObject::createNew());
    LogNull log;
    if (!h->loadJson(doc.data(), (uint32_t)doc.size(), log))
        GTEST_SKIP() << "the parser refuses a raw NUL in a string";
    orvane::StringBuffer out;
    ASSERT_TRUE(h->emitSb(out, log));
    EXPECT_EQ(std::string(out.getString(), out.length()), doc);
}
