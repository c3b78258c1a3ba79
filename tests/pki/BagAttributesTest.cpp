// PEM "Bag Attributes" blocks: what `openssl pkcs12 -nodes` writes above a key and a
// certificate reads in and writes back line for line; the named attributes, OID attributes
// with and without values, and the blocks that fail.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "pki/SafeBagAttributes.h"
#include "support/TestSupport.h"

namespace {

std::string exported(const SafeBagAttributes &a)
{
    LogNull log;
    orvane::StringBuffer out;
    EXPECT_TRUE(exportPemBagAttributes(a, out, log));
    return out.getString();
}

std::string lf(std::string s)
{
    for (size_t p; (p = s.find("\r\n")) != std::string::npos;)
        s.erase(p, 1);
    return s;
}

}  // namespace

TEST(BagAttributes, OpensslPkcs12BlocksReadAndWriteBackTheSameLines)
{
    if (!testsupport::haveProgram("openssl"))
        GTEST_SKIP() << "openssl is not installed";
    testsupport::TempDir dir;
    const std::string d = dir.path().string();
    const std::string ossl = "OPENSSL_CONF=/dev/null openssl";
    ASSERT_EQ(testsupport::runCommand(ossl + " genpkey -algorithm ed25519 -out " + d + "/k.pem 2>/dev/null").exitCode, 0);
    ASSERT_EQ(testsupport::runCommand(ossl + " req -x509 -key " + d + "/k.pem -subj /CN=bag -days 2 -out " + d +
                                      "/c.pem 2>/dev/null")
                  .exitCode,
              0);
    testsupport::CommandResult pem = testsupport::runCommand(
        ossl + " pkcs12 -export -name 'my key name' -CSP 'Test CSP' -LMK -inkey " + d + "/k.pem -in " + d +
        "/c.pem -passout pass:x -out " + d + "/b.p12 && " + ossl + " pkcs12 -in " + d +
        "/b.p12 -nodes -passin pass:x 2>/dev/null");
    ASSERT_EQ(pem.exitCode, 0);
    const std::string &text = pem.out;
    // The key's block: from its "Bag Attributes" to its "Key Attributes" line.
    const size_t keyBlock = text.rfind("Bag Attributes", text.find("Key Attributes"));
    ASSERT_NE(keyBlock, std::string::npos);
    const std::string want = text.substr(keyBlock, text.find("Key Attributes") - keyBlock);

    _ovLogger log;
    SafeBagAttributes a;
    ASSERT_TRUE(setBagAttributes(a, text.c_str() + keyBlock, log));
    EXPECT_STREQ(a.friendlyName().getString(), "my key name");
    EXPECT_EQ(a.localKeyId().getSize(), 20u);  // SHA-1 of the certificate
    EXPECT_STREQ(a.cspName().getString(), "Test CSP");
    ASSERT_EQ(a.otherAttributes().size(), 1u);
    EXPECT_EQ(a.otherAttributes()[0], "<sequence><oid>1.3.6.1.4.1.311.17.2</oid><set /></sequence>");
    // Written back: every line but the CSP name, which is read only.
    std::string expected;
    for (size_t p = 0, e; p < want.size(); p = e + 1) {
        e = want.find('\n', p);
        std::string line = want.substr(p, e - p);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();  // openssl ends the key id line with a space
        if (line.find("Microsoft CSP Name") == std::string::npos)
            expected += line + "\n";
    }
    const std::string got = lf(exported(a));
    // openssl orders the attributes as they are stored; compare as sets of lines.
    auto lines = [](const std::string &s) {
        std::multiset<std::string> out;
        for (size_t p = 0, e; p < s.size() && (e = s.find('\n', p)) != std::string::npos; p = e + 1)
            out.insert(s.substr(p, e - p));
        return out;
    };
    EXPECT_EQ(lines(got), lines(expected)) << got << "\n---\n" << expected;
}

TEST(BagAttributes, NamedAndOidAttributesAndTheFailingBlocks)
{
    {
        SafeBagAttributes a;
        LogNull log;
        const char *block = "Bag Attributes\r\n"
                            "    localKeyID: 01 02 03 \r\n"
                            "    friendlyName: server key\r\n"
                            "    Microsoft CSP Name: Some Provider\r\n"
                            "    1.2.3.4.5: <No Values>\r\n"
                            "    Microsoft Local Key set:  <No Values>\r\n"
                            "    2.5.29.99: 0A 0b\r\n"
                            "Key Attributes: <No Attributes>\r\n"
                            "-----BEGIN PRIVATE KEY-----\r\n";
        ASSERT_TRUE(setBagAttributes(a, block, log));
        EXPECT_STREQ(a.cspName().getString(), "Some Provider");
        EXPECT_EQ(exported(a), "Bag Attributes\r\n"
                               "    localKeyID: 01 02 03\r\n"
                               "    friendlyName: server key\r\n"
                               "    1.2.3.4.5: <No Values>\r\n"
                               "    Microsoft Local Key set: <No Values>\r\n"
                               "    2.5.29.99: 0A 0B\r\n");
        SafeBagAttributes copy;
        ASSERT_TRUE(copy.copyFrom(a));
        EXPECT_EQ(exported(copy), exported(a));
    }
    {
        // The heading directly followed by the certificate's subject line: nothing, success.
        SafeBagAttributes a;
        LogNull log;
        EXPECT_TRUE(setBagAttributes(a, "Bag Attributes\nsubject=/CN=x\n-----BEGIN CERTIFICATE-----\n", log));
        EXPECT_FALSE(a.hasAny());
        EXPECT_EQ(exported(a), "");
    }
    {
        _ovLogger log;
        SafeBagAttributes a;
        EXPECT_TRUE(setBagAttributes(a, "Bag Attributes\n    oddName: 1\n-----BEGIN X-----\n", log));
        EXPECT_NE(testsupport::logText(log).find("Unrecognized bag attribute."), std::string::npos);
        EXPECT_FALSE(a.hasAny());
    }
    struct Bad {
        const char *why, *text;
    } bad[] = {
        {"no heading", "Some Attributes\n    friendlyName: x\n-----BEGIN X-----\n"},
        {"no dashes after the block", "Bag Attributes\n    friendlyName: x\n"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.why);
        LogNull log;
        SafeBagAttributes a;
        EXPECT_FALSE(setBagAttributes(a, b.text, log));
    }
    // A CSP-name snippet (UTF-16BE value) is written as UTF-8 text; a malformed snippet is skipped.
    SafeBagAttributes a;
    LogNull log;
    a.addAttributeSnippet("1.3.6.1.4.1.311.17.1", "00 50 00 E9", log);
    EXPECT_EQ(exported(a), "Bag Attributes\r\n    Microsoft CSP Name: P\xc3\xa9\r\n");
}
