// The secure containers: a key from the random source on first store, the ciphertext never
// equal to the secret, round trips, and the empty cases.
#include <gtest/gtest.h>

#include <string>

#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "foundation/ovSecureData.h"

TEST(SecureData, StoresEncryptedAndHandsBackOnlyWithTheKey)
{
    _ovLogger log;
    ovSecureData box;
    DataBuffer key, out;
    EXPECT_TRUE(box.isEmpty());
    out.appendStr("old");
    EXPECT_TRUE(box.getSecData(key, out, log)) << "an empty container reads as empty";
    EXPECT_EQ(out.getSize(), 0u);

    const std::string secret = "correct horse battery staple";
    ASSERT_TRUE(box.setSecBytes(key, (const unsigned char *)secret.data(), (uint32_t)secret.size(), log));
    EXPECT_EQ(key.getSize(), 32u);
    EXPECT_TRUE(key.m_secure);
    EXPECT_FALSE(box.isEmpty());
    DataBuffer otherKey;
    ovSecureData other;
    ASSERT_TRUE(other.setSecBytes(otherKey, (const unsigned char *)secret.data(), (uint32_t)secret.size(), log));
    EXPECT_FALSE(key.equals(otherKey)) << "each empty key gets fresh random bytes";

    ASSERT_TRUE(box.getSecData(key, out, log));
    EXPECT_TRUE(out.m_secure);
    EXPECT_EQ(std::string((const char *)out.getData(), out.getSize()), secret);
    DataBuffer empty;
    EXPECT_FALSE(box.getSecData(empty, out, log));
    EXPECT_EQ(out.getSize(), 0u);
    box.secureClear();
    EXPECT_TRUE(box.isEmpty());
}

TEST(SecureData, StringRoundTrip)
{
    _ovLogger log;
    ovSecureString s;
    DataBuffer key;
    XString out;
    ASSERT_TRUE(s.setSecString(key, "p\xC3\xA4ssw\xC3\xB6rd", log));
    ASSERT_TRUE(s.getSecString(key, out, log));
    EXPECT_EQ(out.getUtf8(), std::string("p\xC3\xA4ssw\xC3\xB6rd"));
    s.secureClear();
    out.appendUtf8("x");
    ASSERT_TRUE(s.getSecString(key, out, log));
    EXPECT_EQ(out.getUtf8(), std::string());
}
