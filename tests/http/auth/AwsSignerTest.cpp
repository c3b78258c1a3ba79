// AWS signatures: the component encoding and canonical queries, Version 2 against the S3
// documentation's examples, and the Version 4 key derivation and clock correction.
#include "http/auth/AwsSigner.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/LogBase.h"
#include "http/auth/AuthClock.h"

namespace {

constexpr const char *kDocKeyId = "AKIAIOSFODNN7EXAMPLE";
constexpr const char *kDocSecret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";

TEST(AwsSigner, UriEncodeOneComponent)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"a b/c~d", "a%20b%2Fc~d"},
        {"%2f", "%2F"},
        // A '%' that starts no escape is encoded; copying what follows it let '&' and '='
        // through (found by fuzzing).
        {"%2", "%252"},
        {"%", "%25"},
        {"%&c", "%25%26c"},
        {"%zz=", "%25zz%3D"},
        {"\xc3\xa9", "%C3%A9"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"+=&?*'()!@", "%2B%3D%26%3F%2A%27%28%29%21%40"},
        {"%e1%88%b4x", "%E1%88%B4x"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        orvane::StringBuffer out;
        ASSERT_TRUE(awsUriEncode(c.in, out));
        EXPECT_STREQ(out.getString(), c.out);
    }
}

TEST(AwsSigner, CanonicalQueryForms)
{
    const struct {
        const char *in, *raw, *decoded;
    } cases[] = {
        {"b=2&a=1&acl", "a=1&acl=&b=2", "a=1&acl=&b=2"},
        {"q=a+b%21", "q=a%2Bb%21", "q=a%20b%21"},
        {"Param2=value2&Param1=value1&param1=x", "Param1=value1&Param2=value2&param1=x",
         "Param1=value1&Param2=value2&param1=x"},
        {"max-keys=2&prefix=J", "max-keys=2&prefix=J", "max-keys=2&prefix=J"},
        {"k=\"a&b\"&z", "k=%22a%26b%22&z=", "k=%22a%26b%22&z="},
        {"\xe1\x88\xb4=bar", "%E1%88%B4=bar", "%E1%88%B4=bar"},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        orvane::StringBuffer raw, decoded;
        LogNull log;
        ASSERT_TRUE(buildAwsCanonicalQueryString(c.in, raw, log));
        ASSERT_TRUE(buildAwsCanonicalQueryParams(c.in, decoded, log));
        EXPECT_STREQ(raw.getString(), c.raw);
        EXPECT_STREQ(decoded.getString(), c.decoded);
    }
}

// The S3 documentation's Version 2 examples (HMAC-SHA1 values checked with python3 hmac).
TEST(AwsSigner, Version2DocumentationExamples)
{
    const struct {
        const char *verb, *md5, *type, *date, *amz, *resource, *want;
    } cases[] = {
        {"GET", nullptr, nullptr, "Tue, 27 Mar 2007 19:36:42 +0000", nullptr, "/johnsmith/photos/puppy.jpg",
         "bWq2s1WEIj+Ydj0vQ697zp+IXMU="},
        {"PUT", nullptr, "image/jpeg", "Tue, 27 Mar 2007 21:15:45 +0000", nullptr, "/johnsmith/photos/puppy.jpg",
         "MyyxeRY7whkBe+bq8fHCL/2kKUg="},
        {"GET", nullptr, nullptr, "Tue, 27 Mar 2007 19:42:41 +0000", "", "/johnsmith/", "htDYFYduRNen8P9ZfE/s9SuKy0U="},
        {"GET", nullptr, nullptr, "Tue, 27 Mar 2007 19:44:46 +0000", nullptr, "/johnsmith/?acl",
         "c2WLPFtWHVgbEmeEG93a4cG37dM="},
        {"PUT", "4gJE4saaMU4BqNR0kLY+lw==", "application/x-download", "Tue, 27 Mar 2007 21:06:08 +0000",
         "x-amz-acl:public-read\nx-amz-meta-checksumalgorithm:crc32\nx-amz-meta-filechecksum:0x02661779\n"
         "x-amz-meta-reviewedby:joe@johnsmith.net,jane@johnsmith.net\n",
         "/static.johnsmith.net/db-backup.dat.gz", "ilyl83RwaSoYIEdixDQcA4OnAnc="},
        {"GET", nullptr, nullptr, "Wed, 28 Mar 2007 01:29:59 +0000", "  ", "/", "qGdzdERIC03wnaRNKh6OqZehG9s="},
        {"GET", nullptr, nullptr, "Wed, 28 Mar 2007 01:49:49 +0000", nullptr,
         "/dictionary/fran%C3%A7ais/pr%c3%a9f%c3%a8re", "DNEZGsoieTZ92F3bUfSPQcbGmlM="},
    };
    _ovAwsS3 signer;
    signer.m_accessKeyId.setString(kDocKeyId);
    signer.m_secretAccessKey.setString(kDocSecret);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.resource);
        LogNull log;
        orvane::StringBuffer md5, sts, auth;
        ASSERT_TRUE(awsStringToSignV2(c.verb, nullptr, 0, c.md5, c.type, c.date, c.amz, c.resource, md5, sts, log));
        EXPECT_STREQ(md5.getString(), c.md5 ? c.md5 : "");
        ASSERT_TRUE(awsAuthValueV2(signer, sts, auth, log));
        EXPECT_EQ(std::string(auth.getString()), std::string("AWS ") + kDocKeyId + ":" + c.want);
    }
}

TEST(AwsSigner, Version2BodyDigestAndResourceEncoding)
{
    LogNull log;
    orvane::StringBuffer md5, sts;
    const unsigned char body[] = "hello";
    ASSERT_TRUE(
        awsStringToSignV2("put", body, 5, "ignored", nullptr, "D", nullptr, "/b/a b\xc3\xa9?x=1 2&y", md5, sts, log));
    EXPECT_STREQ(md5.getString(), "XUFAKrxLKna5cZ2REBfFkg==");
    EXPECT_STREQ(sts.getString(), "put\nXUFAKrxLKna5cZ2REBfFkg==\n\nD\n/b/a%20b%C3%A9?x=1%202&y");
    orvane::StringBuffer none;
    ASSERT_TRUE(awsStringToSignV2("GET", nullptr, 0, nullptr, nullptr, "D", nullptr, nullptr, md5, none, log));
    EXPECT_STREQ(none.getString(), "GET\n\n\nD\n");
}

TEST(AwsSigner, Version4RequestDateFollowsTheClockSkew)
{
    authClockPin(1369353600 + 300);  // 2013-05-24T00:05:00Z
    LogNull log;
    orvane::StringBuffer plain, skewed, behind;
    awsRequestDateV4(log, plain);
    setAmzClockSkew(log, 300);
    awsRequestDateV4(log, skewed);
    setAmzClockSkew(log, -86400);
    awsRequestDateV4(log, behind);
    authClockPin(-1);
    EXPECT_STREQ(plain.getString(), "20130524T000500Z");
    EXPECT_STREQ(skewed.getString(), "20130524T000000Z");
    EXPECT_STREQ(behind.getString(), "20130525T000500Z");
}

TEST(AwsSigner, Version4PayloadHash)
{
    LogNull log;
    orvane::StringBuffer empty, given("UNSIGNED-PAYLOAD"), body;
    ASSERT_TRUE(awsPayloadHashV4(nullptr, 0, empty, log));
    ASSERT_TRUE(awsPayloadHashV4(reinterpret_cast<const unsigned char *>("x"), 1, given, log));
    ASSERT_TRUE(awsPayloadHashV4(reinterpret_cast<const unsigned char *>("Welcome to Amazon S3."), 21, body, log));
    EXPECT_STREQ(empty.getString(), kAwsEmptyPayloadHash);
    EXPECT_STREQ(given.getString(), "UNSIGNED-PAYLOAD");
    EXPECT_STREQ(body.getString(), "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072");
}

TEST(AwsSigner, Version4CanonicalUriPerService)
{
    orvane::StringBuffer headers("host:h\n"), list("host");
    for (const auto &c : {std::pair<const char *, const char *>{"s3", "/a%20b"}, {"execute-api", "/a%2520b"}}) {
        SCOPED_TRACE(c.first);
        orvane::StringBuffer creq;
        ASSERT_TRUE(awsCanonicalRequestV4(" get ", "/a b", "", c.first, headers, list, "p", creq));
        EXPECT_EQ(std::string(creq.getString()), std::string("GET\n") + c.second + "\n\nhost:h\n\nhost\np");
    }
}

}  // namespace
