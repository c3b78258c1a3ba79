// The extension table and file-path rule, the text-type test, and UUIDv4 checked by python3's
// uuid module.
#include "http/message/HttpBodyTypes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/StringBuffer.h"
#include "support/PythonPeer.h"

TEST(HttpBodyTypes, ExtensionTableAndFilePaths)
{
    struct Case {
        const char *in;
        const char *type;
    };
    const Case extensions[] = {
        {"PDF", "application/pdf"},
        {"jpg", "image/jpeg"},
        {"Html", "text/html"},
        {"Z", "application/x-compress"},
        {"z", "application/x-compress"},
        {"hqx", "application/mac-binhex40"},
        {"wrl", "x-world/x-vrml"},
        {"wmlscriptc", "application/vnd.wap.wmlscriptc"},
        {"docx", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const Case &c : extensions) {
        SCOPED_TRACE(c.in);
        EXPECT_STREQ(contentTypeForExtension(c.in), c.type);
    }
    // Regression: the type used to come from everything after the first '.' of the whole path.
    const Case paths[] = {
        {"/data/v1.2/report.pdf", "application/pdf"},
        {"C:\\up.loads\\photo.JPG", "image/jpeg"},
        {"backup.tar.gz", "application/x-gzip"},
        {"dir.d/README", "application/octet-stream"},
        {"notes.txt", "text/plain"},
        {"noext", "application/octet-stream"},
        {"trailing.", "application/octet-stream"},
    };
    for (const Case &c : paths) {
        SCOPED_TRACE(c.in);
        EXPECT_STREQ(contentTypeForFilePath(c.in), c.type);
    }
}

TEST(HttpBodyTypes, TextContentTypes)
{
    const std::pair<const char *, bool> cases[] = {
        {"text/plain", true},
        {"TEXT/csv", true},
        {"Application/JSON", true},
        {"application/xml", true},
        {"application/x-javascript", true},
        {"application/xml+soap", false},
        {"application/octet-stream", false},
        {"image/png", false},
        {"", false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(isTextContentType(c.first), c.second);
    }
}

TEST(HttpBodyTypes, UuidsAreVersion4ForPython)
{
    std::set<std::string> seen;
    std::string feed;
    for (int i = 0; i < 200; ++i) {
        orvane::StringBuffer sb;
        ASSERT_TRUE(genUuidV4(sb));
        const std::string u = sb.getString();
        ASSERT_EQ(u.size(), 36u);
        EXPECT_EQ(u[14], '4');
        EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
        EXPECT_TRUE(seen.insert(u).second);
        feed += u + "\n";
    }
    if (!pypeer::available())
        return;
    bool ok = false;
    const auto lines = pypeer::runLines(R"(
import sys, uuid
for line in sys.stdin:
    s = line.strip(); u = uuid.UUID(s)
    print('ok' if u.version == 4 and u.variant == uuid.RFC_4122 and str(u) == s else 'bad ' + s)
)",
                                        feed, &ok);
    ASSERT_TRUE(ok);
    for (const auto &l : lines)
        EXPECT_EQ(l, "ok");
}
