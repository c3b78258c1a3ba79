// The JSON tree, parser and emitter: storage forms, type codes, the parser's tolerant rules,
// compact and indented layouts, omit-empty and substitution, surrogate pairs, nesting far
// deeper than the call stack, and the teardown of a whole tree with what its nodes hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "doc/json/JsonEmitter.h"
#include "doc/json/JsonNodes.h"
#include "doc/json/JsonParser.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/RefCountedObject.h"
#include "foundation/_ovHashMap.h"

namespace {

// A fresh parse of text into a new document.
struct Parsed {
    explicit Parsed(const std::string &text, bool lower = false, const char *options = nullptr)
    {
        DataBuffer db;
        db.append(text.data(), (uint32_t)text.size());
        LogNull log;
        if (options)
            log.m_options.setString(options);
        ok = parseJsonDoc(&doc, db, true, nullptr, lower, log);
    }
    _ovJsonObject *root() { return doc.m_root; }
    _ovJsonDoc doc;
    bool ok = false;
};

std::string emit(const _ovJsonObject *obj, bool compact = true, bool crlf = true, _ovHashMap *vars = nullptr,
                 bool omitEmpty = false)
{
    _ovJsonEmitOptions o;
    initJsonEmitOptions(o);
    o.compact = compact;
    o.crlf = crlf;
    o.vars = vars;
    o.substitute = vars != nullptr;
    o.omitEmpty = omitEmpty;
    orvane::StringBuffer sb;
    if (!emitJsonObject(obj, sb, o))
        return "<failed>";
    return std::string(sb.getString(), sb.length());
}

TEST(JsonModel, NamesInlineAndHeapReadBackUnchanged)
{
    _ovJsonDoc doc;
    for (const std::string name : {"abcdefg", "abcdefgh", "abcdefghijklmnop", "", "x"}) {
        SCOPED_TRACE(name);
        _ovJsonMember *m = _ovJsonMember::createNew(&doc);
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(m->setNameCopy("a longer name first", 19));  // replaced: its copy must go
        ASSERT_TRUE(m->setNameCopy(name.data(), (uint32_t)name.size()));
        EXPECT_EQ(m->m_form, name.size() > kJsonNameInline ? kJsonFormHeap : kJsonFormInline);
        uint32_t len = 0;
        const char *b = m->nameBytes(len);
        EXPECT_EQ(std::string(b, len), name);
        delete m;
    }
    EXPECT_EQ(doc.m_pool.liveBlocks(), 0u);
}

TEST(JsonModel, ValueTypesAndUnescaping)
{
    struct Case {
        const char *stored;
        bool quoted;
        int type;
        const char *read;
    } cases[] = {
        {"12.5e3", false, kJsonTypeNumber, "12.5e3"},
        {"abc", false, kJsonTypeNumber, "abc"},
        {"true", false, kJsonTypeBool, "true"},
        {"false", false, kJsonTypeBool, "false"},
        {"null", false, kJsonTypeNull, "null"},
        {"true", true, kJsonTypeString, "true"},
        {"a\\\"b", true, kJsonTypeString, "a\"b"},
        {"tab\\there\\/x", true, kJsonTypeString, "tab\there/x"},
        {"a very long text beyond fifteen bytes \\n", true, kJsonTypeString,
         "a very long text beyond fifteen bytes \n"},
    };
    _ovJsonDoc doc;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        _ovJsonValue *v = _ovJsonValue::createNew(&doc, c.quoted);
        ASSERT_NE(v, nullptr);
        ASSERT_TRUE(v->setText(c.stored, (uint32_t)strlen(c.stored), c.quoted));
        EXPECT_EQ(v->getType(), c.type);
        orvane::StringBuffer sb;
        ASSERT_TRUE(v->getString(sb));
        EXPECT_STREQ(sb.getString(), c.read);
        delete v;
    }
}

TEST(JsonModel, SettingTextOnArrayFreesItsElements)
{
    Parsed p(R"({"a":[1,{"b":[2,3]},"x"]})");
    _ovJsonValue *v = p.root()->getMember(0)->m_value;
    ASSERT_EQ(v->getArraySize(), 3);
    ASSERT_TRUE(v->setText("7", 1, false));  // the sanitizer build reports a leak if elements stay
    EXPECT_EQ(v->getType(), kJsonTypeNumber);
    EXPECT_EQ(v->getArraySize(), 0);
    EXPECT_EQ(emit(p.root()), R"({"a":7})");
}

TEST(JsonModel, LastMemberRefOfEmptyObjectIsNull)
{
    _ovJsonDoc doc;
    _ovJsonObject *obj = _ovJsonObject::createNew(&doc);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->getObjectRefAt(-1), nullptr);
    EXPECT_EQ(obj->getArrayRefAt(-1), nullptr);
    delete obj;
}

// Unicode escapes: a surrogate pair is one 4-byte character; lone or reversed halves keep their
// 3-byte forms.
TEST(JsonModel, SurrogatePairsDecodeToOneCharacter)
{
    struct Case {
        const char *escaped;
        const char *utf8;
    } cases[] = {
        {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
        {"\\uD834\\uDD1Ex", "\xF0\x9D\x84\x9E"
                            "x"},
        {"\\udbff\\udfff", "\xF4\x8F\xBF\xBF"},
        {"\\ud800", "\xED\xA0\x80"},
        {"\\udc00\\ud800", "\xED\xB0\x80\xED\xA0\x80"},
        {"\\ud800x\\udc00", "\xED\xA0\x80x\xED\xB0\x80"},
        {"\\u00e9\\u4e2d", "\xC3\xA9\xE4\xB8\xAD"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.escaped);
        orvane::StringBuffer sb;
        ASSERT_TRUE(jsonAppendUnescaped(c.escaped, (uint32_t)strlen(c.escaped), sb));
        EXPECT_EQ(std::string(sb.getString(), sb.length()), c.utf8);
    }
    orvane::StringBuffer nul;
    ASSERT_TRUE(jsonAppendUnescaped("a\\u0000", 7, nul));
    EXPECT_EQ(std::string(nul.getString(), nul.length()), std::string("a\0", 2));
}

TEST(JsonParse, CompactRoundTripAndIndentedLayout)
{
    const std::string text = R"({"a":1,"b":[true,null,"x"],"c":{"d":"e"}})";
    Parsed p(text);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.root()->getNumMembers(), 3);
    EXPECT_EQ(emit(p.root()), text);
    EXPECT_EQ(emit(p.root(), false, true), "{\r\n"
                                           "  \"a\": 1,\r\n"
                                           "  \"b\": [\r\n"
                                           "    true,\r\n"
                                           "    null,\r\n"
                                           "    \"x\"\r\n"
                                           "  ],\r\n"
                                           "  \"c\": {\r\n"
                                           "    \"d\": \"e\"\r\n"
                                           "  }\r\n"
                                           "}\r\n");
    Parsed empty(R"({"o":{},"a":[]})");
    EXPECT_EQ(emit(empty.root(), false, false), "{\n  \"o\": {},\n  \"a\": [\n  ]\n}\n");
}

TEST(JsonParse, TolerantRules)
{
    struct Case {
        const char *text;
        const char *compact;
    } cases[] = {
        {"garbage before {\"a\":1} and after", R"({"a":1})"},
        {"[1,2,3]", "{}"},
        {"[{\"a\":1}]", R"({"a":1})"},
        {"", "{}"},
        {R"({"a":[, "|", 1, ",", |2]})", R"({"a":["|",1,",",2]})"},
        {R"({"a":[,|1, |2]})", R"({"a":[1,2]})"},
        {R"({"a":[1,2}, "b":3})", R"({"a":[1,2],"b":3})"},
        {R"({"a":abc,"b" : 	 "x" })", R"({"a":abc,"b":"x"})"},
        {R"({"a":1,"b":"cut)", R"({"a":1})"},
        {R"({"a":1,"b":12)", R"({"a":1})"},
        {R"({"a":"",  "b":{"c":[[],[{}]]}})", R"({"a":"","b":{"c":[[],[{}]]}})"},
        {R"({"k\"ey":"v\\\"al"})", R"({"k\"ey":"v\\\"al"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p(c.text);
        EXPECT_TRUE(p.ok);
        EXPECT_EQ(emit(p.root()), c.compact);
    }
    Parsed cut(R"({"a":1,"b":"cut)");
    ASSERT_EQ(cut.root()->getNumMembers(), 2);
    EXPECT_EQ(cut.root()->getTypeAt(1), -1);
    EXPECT_EQ(cut.root()->getTypeAt(0), kJsonTypeNumber);
    // A member left out last must not leave a dangling comma in indented text.
    EXPECT_EQ(emit(cut.root(), false, false), "{\n  \"a\": 1\n}\n");
}

TEST(JsonParse, LowerCaseNamesAndPostmanVariables)
{
    Parsed lower(R"({"AbC":1,"\u00c9X":{"ÉTÉ":2}})", true);
    EXPECT_EQ(emit(lower.root()), R"({"abc":1,"\u00c9x":{"été":2}})");

    Parsed postman(R"({"userId":{{uid}},"name":{{n}},"fn":(x + 1)
,"z":1})",
                   false, "x,postmanvariables");
    EXPECT_EQ(emit(postman.root()), R"({"userId":123,"name":"{{name}}","fn":(x + 1),"z":1})");
    EXPECT_EQ(postman.root()->getTypeAt(1), kJsonTypeString);
}

TEST(JsonParse, ParseIntoTargetCopiesStrings)
{
    Parsed p(R"({"keep":"k","t":{"old":1}})");
    _ovJsonObject *target = p.root()->getMember(1)->m_value->m_store.object;
    ASSERT_TRUE(target->clearMembers());
    std::string inner = R"({"long name beyond 15 bytes":"long value beyond 15 bytes","s":"x"})";
    {
        DataBuffer db;
        db.append(inner.data(), (uint32_t)inner.size());
        LogNull log;
        ASSERT_TRUE(parseJsonDoc(&p.doc, db, false, target, false, log));
    }  // the text is gone; copies must survive it
    EXPECT_EQ(emit(p.root()), R"({"keep":"k","t":{"long name beyond 15 bytes":"long value beyond 15 bytes","s":"x"}})");
}

TEST(JsonEmit, OmitEmptyAndSubstitution)
{
    Parsed p(R"({"a":"","b":[],"c":{},"d":"x","e":[""]})");
    EXPECT_EQ(emit(p.root(), true, true, nullptr, true), R"({"d":"x","e":[""]})");
    EXPECT_EQ(emit(p.root(), false, false, nullptr, true), "{\n  \"d\": \"x\",\n  \"e\": [\n    \"\"\n  ]\n}\n");

    _ovHashMap vars;
    vars.hashInsertString("count", "5");
    vars.hashInsertString("who", "Bob");
    Parsed s(R"({"n":"{$i.count}","g":"Hello {$who}","u":"{$missing}!","e":"{$b.none}"})");
    EXPECT_EQ(emit(s.root(), true, true, &vars), R"({"n":5,"g":"Hello Bob","u":"{$missing}!","e":{$b.none}})");
}

// Nesting far beyond the call stack: parsing and freeing must not recurse per level, and the
// emitter refuses what is deeper than its bound.
TEST(JsonFaults, DeepNestingFailsCleanly)
{
    const int deep = 300000;
    struct Case {
        std::string open, close;
    } cases[] = {{"[", "]"}, {"{\"a\":", "}"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.open);
        std::string text = "{\"x\":";
        for (int i = 0; i < deep; ++i)
            text += c.open;
        text += "1";
        for (int i = 0; i < deep; ++i)
            text += c.close;
        text += "}";
        Parsed p(text);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(emit(p.root()), "<failed>");
        orvane::StringBuffer sb;
        EXPECT_FALSE(p.root()->getStringAt(0, sb));
    }
    // Just inside the bound it still works.
    std::string text = "{\"x\":";
    for (int i = 0; i < kJsonMaxEmitDepth - 1; ++i)
        text += "[";
    for (int i = 0; i < kJsonMaxEmitDepth - 1; ++i)
        text += "]";
    text += "}";
    Parsed ok(text);
    EXPECT_EQ(emit(ok.root()), text);
    Parsed over(text.substr(0, 5) + "[" + text.substr(5, text.size() - 6) + "]}");
    EXPECT_EQ(emit(over.root()), "<failed>");
}

}  // namespace

// A tree whose nodes hold everything they can outside themselves (slot arrays past a block and
// past several growths, long copied names and values, weak references, some of them on nodes
// already removed) is freed whole by a reload and by the document's end: every reference still
// held sees its node gone, and the sanitizer build reports any block or reference left behind.
TEST(JsonModel, WholeTreeTeardownClearsEveryReference)
{
    std::string text = R"({"big":[)";
    for (int i = 0; i < 700; ++i)
        text += (i ? "," : "") + std::to_string(i);
    text += R"(],"o":{"k":"v"}})";
    auto *doc = new _ovJsonDoc();
    DataBuffer db;
    db.append(text.data(), (uint32_t)text.size());
    LogNull log;
    ASSERT_TRUE(parseJsonDoc(doc, db, false, nullptr, false, log));
    const size_t treeBlocks = doc->m_pool.liveBlocks();
    _ovJsonValue *big = doc->m_root->getMember(0)->m_value;
    ASSERT_EQ(big->getArraySize(), 700);
    const std::string longText(100, 'x');
    ASSERT_TRUE(doc->m_root->getMember(1)->setNameCopy(longText.data(), (uint32_t)longText.size()));
    ASSERT_TRUE(static_cast<_ovJsonValue *>(big->elementAt(5))->setText(longText.data(), 100, true));

    // More references than the list holds before it sweeps out those of removed nodes.
    std::vector<_ovWeakPtr *> refs;
    for (int i = 0; i < 200; ++i) {
        refs.push_back(big->getElementRef(i));
        ASSERT_NE(refs.back(), nullptr);
    }
    ASSERT_TRUE(big->setText("1", 1, false));  // frees the elements: their references see them go
    EXPECT_EQ(big->getArraySize(), 0);
    ASSERT_TRUE(big->setEmptyArray());
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(big->addElementAt(-1, _ovJsonValue::createNew(doc, false)));
    for (int i = 0; i < 100; ++i)
        refs.push_back(big->getElementRef(i));
    refs.push_back(doc->m_root->getWeakRef());
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(refs[i]->lockPointer(), nullptr) << "element " << i << " was freed";
    }
    for (size_t i = 200; i < refs.size(); ++i) {
        ASSERT_NE(refs[i]->lockPointer(), nullptr);
        refs[i]->unlockPointer();
    }

    // A reload frees the whole tree at once; the pool then holds the new tree only.
    ASSERT_TRUE(parseJsonDoc(doc, db, false, nullptr, false, log));
    EXPECT_EQ(doc->m_pool.liveBlocks(), treeBlocks);
    for (_ovWeakPtr *r : refs)
        EXPECT_EQ(r->lockPointer(), nullptr);
    EXPECT_EQ(emit(doc->m_root), text);

    // And so does the end of the document, with a reference on the new tree.
    _ovWeakPtr *late = doc->m_root->getMember(1)->m_value->m_store.object->getWeakRef();
    ASSERT_NE(late, nullptr);
    delete doc;
    EXPECT_EQ(late->lockPointer(), nullptr);
    late->decRefCount();
    for (_ovWeakPtr *r : refs)
        r->decRefCount();
}

// Lists sized exactly by the parser, or one block, grow and shrink under inserts and removals at
// every position; nodes never move, so references taken before a growth still reach their node,
// and a removed node's reference sees it go.
TEST(JsonModel, SlotListsKeepOrderAndReferencesThroughGrowthAndRemoval)
{
    for (int initial : {0, 1, 3, 4, 5, 8, 300}) {
        SCOPED_TRACE(initial);
        std::vector<std::string> model;
        std::string text = R"({"a":[)";
        for (int i = 0; i < initial; ++i) {
            model.push_back(std::to_string(i));
            text += (i ? "," : "") + model.back();
        }
        text += R"(],"o":{)";
        for (int i = 0; i < initial; ++i)
            text += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":" + std::to_string(i);
        text += "}}";
        Parsed p(text);
        ASSERT_TRUE(p.ok);
        _ovJsonValue *arr = p.root()->getMember(0)->m_value;
        _ovJsonObject *obj = p.root()->getMember(1)->m_value->m_store.object;
        _ovWeakPtr *first = initial ? arr->getElementRef(0) : nullptr;
        _ovJsonBase *firstNode = initial ? arr->elementAt(0) : nullptr;

        // Inserts at the front, the middle, the end and past it.
        for (int k = 0; k < 40; ++k) {
            const int size = (int)model.size();
            const int at = k % 4 == 0 ? 0 : k % 4 == 1 ? size / 2 : k % 4 == 2 ? size : size + 5;
            const std::string item = std::to_string(1000 + k);
            _ovJsonValue *v = _ovJsonValue::createNew(&p.doc, false);
            ASSERT_TRUE(v && v->setText(item.data(), (uint32_t)item.size(), false));
            ASSERT_TRUE(arr->addElementAt(at, v));
            model.insert(model.begin() + std::min(at, size), item);
            _ovJsonMember *m = _ovJsonMember::createNew(&p.doc);
            _ovJsonValue *mv = _ovJsonValue::createNew(&p.doc, false);
            ASSERT_TRUE(m && mv && m->setNameCopy(("n" + item).data(), (uint32_t)item.size() + 1));
            m->m_value = mv;
            ASSERT_TRUE(mv->setText(item.data(), (uint32_t)item.size(), false));
            ASSERT_TRUE(obj->appendMember(m));
        }
        if (first) {
            ASSERT_EQ(first->lockPointer(), static_cast<void *>(firstNode));
            first->unlockPointer();
        }
        // Removals from the front, the end and the middle of the object.
        std::vector<std::string> names;
        for (int i = 0; i < obj->getNumMembers(); ++i) {
            orvane::StringBuffer sb;
            ASSERT_TRUE(obj->getNameAt(i, sb));
            names.push_back(sb.getString());
        }
        for (int k = 0; k < 10; ++k) {
            const int at = k % 3 == 0 ? 0 : k % 3 == 1 ? (int)names.size() - 1 : (int)names.size() / 2;
            ASSERT_TRUE(obj->removeMemberAt(at));
            names.erase(names.begin() + at);
        }
        EXPECT_FALSE(obj->removeMemberAt((int)names.size()));
        const int firstAt = first ? (int)(std::find(model.begin(), model.end(), "0") - model.begin()) : -1;
        std::string want = "[";
        for (size_t i = 0; i < model.size(); ++i)
            want += (i ? "," : "") + model[i];
        want += "]";
        orvane::StringBuffer sb;
        ASSERT_TRUE(arr->getString(sb));
        EXPECT_EQ(std::string(sb.getString()), want);
        ASSERT_EQ(obj->getNumMembers(), (int)names.size());
        for (int i = 0; i < obj->getNumMembers(); ++i) {
            orvane::StringBuffer name;
            ASSERT_TRUE(obj->getNameAt(i, name));
            EXPECT_EQ(std::string(name.getString()), names[i]);
        }
        if (first) {
            // Freeing the elements clears the reference of the one it stands for.
            ASSERT_EQ(static_cast<void *>(arr->elementAt(firstAt)), static_cast<void *>(firstNode));
            ASSERT_TRUE(arr->setText("0", 1, false));
            EXPECT_EQ(first->lockPointer(), nullptr);
            first->decRefCount();
        }
    }
}
