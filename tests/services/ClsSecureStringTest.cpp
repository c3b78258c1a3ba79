// The secure text: the round trip of a text through the object, and that what the object keeps
// is the encrypted form under a key of its own, never the clear text.
#include <gtest/gtest.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "services/ClsSecureString.h"

namespace {

struct Released {
    void operator()(ClsSecureString *s) const { s->decRefCount(); }
};
using SecurePtr = std::unique_ptr<ClsSecureString, Released>;

bool contains(const DataBuffer &haystack, const std::string &needle)
{
    const std::string bytes(reinterpret_cast<const char *>(haystack.getData()), haystack.getSize());
    return bytes.find(needle) != std::string::npos;
}

}  // namespace

TEST(ClsSecureString, RoundTripsAndKeepsOnlyCiphertext)
{
    // At least four bytes each: a shorter text could turn up in random ciphertext by chance.
    const char *cases[] = {"pw!1", "correct horse battery staple", "p\xC3\xA4sswort \xE2\x82\xAC 16 bytes!!",
                           "exactly 16 bytes"};
    for (const char *text : cases) {
        SCOPED_TRACE(text);
        SecurePtr s(ClsSecureString::create());
        ASSERT_TRUE(s);
        LogNull log;
        ASSERT_TRUE(s->setText(text, log));

        DataBuffer kept;
        s->getKeptBytes(kept);
        ASSERT_GE(kept.getSize(), std::string(text).size());
        EXPECT_FALSE(contains(kept, text));

        XString out;
        ASSERT_TRUE(s->getText(out, log));
        EXPECT_STREQ(text, out.getUtf8());
    }
}

TEST(ClsSecureString, EachObjectHasItsOwnKeyAndReplacesItsText)
{
    SecurePtr a(ClsSecureString::create());
    SecurePtr b(ClsSecureString::create());
    LogNull log;
    ASSERT_TRUE(a->setText("same secret text", log));
    ASSERT_TRUE(b->setText("same secret text", log));
    DataBuffer keptA, keptB;
    a->getKeptBytes(keptA);
    b->getKeptBytes(keptB);
    // Random keys: equal texts never give equal kept bytes.
    EXPECT_FALSE(keptA.equals(keptB));

    ASSERT_TRUE(a->setText("second", log));
    XString out;
    ASSERT_TRUE(a->getText(out, log));
    EXPECT_STREQ("second", out.getUtf8());

    // Null and empty keep nothing and read back as empty.
    for (const char *empty : {static_cast<const char *>(nullptr), ""}) {
        ASSERT_TRUE(a->setText(empty, log));
        DataBuffer kept;
        a->getKeptBytes(kept);
        EXPECT_EQ(0u, kept.getSize());
        out.setFromUtf8("stale");
        ASSERT_TRUE(a->getText(out, log));
        EXPECT_TRUE(out.isEmpty());
    }
}
