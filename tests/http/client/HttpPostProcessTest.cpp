// Response post-processing: gzip undone in memory only for a gzip Content-Encoding (zlib makes
// the members), downloaded files decompressed from the resume offset, .gz files left alone,
// and the required Content-Type rule.
#include "http/client/HttpPostProcess.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "support/TestSupport.h"

namespace {

std::string gzipOf(const std::string &plain)
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, plain.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string asString(const DataBuffer &d)
{
    return std::string(reinterpret_cast<const char *>(d.getData()), d.getSize());
}

}  // namespace

TEST(HttpPostProcess, InMemoryGzipOnlyForContentEncoding)
{
    const std::string plain(5000, 'q');
    const std::string gz = gzipOf(plain);
    struct Case {
        const char *encoding;
        bool decoded;
    };
    const Case cases[] = {{"gzip", true},   {" GZIP ", true},   {"", false},
                          {nullptr, false}, {"deflate", false}, {"x-gzip, br", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoding ? c.encoding : "(none)");
        DataBuffer body;
        body.append(gz.data(), static_cast<uint32_t>(gz.size()));
        LogNull log;
        EXPECT_TRUE(ungzipBodyInMemory(body, c.encoding, log, nullptr));
        EXPECT_EQ(asString(body), c.decoded ? plain : gz);
    }
}

TEST(HttpPostProcess, DamagedGzipFailsAndKeepsBody)
{
    std::string gz = gzipOf(std::string(300, 'z'));
    gz[gz.size() - 6] ^= 0x55;  // CRC
    DataBuffer body;
    body.append(gz.data(), static_cast<uint32_t>(gz.size()));
    LogNull log;
    EXPECT_FALSE(ungzipBodyInMemory(body, "gzip", log, nullptr));
    EXPECT_EQ(asString(body), gz);
}

TEST(HttpPostProcess, DownloadedFileDecompressedFromResumeOffset)
{
    testsupport::TempDir dir;
    const std::string head(1000, 'h');
    const std::string plain = "resumed part\n" + std::string(4000, 'r');
    const std::string gz = gzipOf(plain);
    struct Case {
        const char *name;
        const char *encoding;
        bool decoded;
    };
    const Case cases[] = {
        {"f.bin", "gzip", true}, {"f.TGZ", "gzip", false}, {"f.gz", "gzip", false}, {"g.bin", nullptr, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = dir.path() / c.name;
        const std::string content = head + gz;
        testsupport::writeFileBytes(p, content.data(), content.size());
        LogNull log;
        EXPECT_TRUE(ungzipDownloadedFile(p.string().c_str(), 1000, c.encoding, log, nullptr));
        const auto bytes = testsupport::readFileBytes(p);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.decoded ? head + plain : content);
    }
}

TEST(HttpPostProcess, RequiredContentType)
{
    struct Case {
        const char *required;
        const char *received;
        bool ok;
    };
    const Case cases[] = {
        {"application/xml", "text/xml; charset=utf-8", true},
        {"application/json", "text/html", false},
        {"application/soap+xml", "text/xml", false},
        {"application/json", "text/json", true},
        {"Text/HTML; charset=x", "text/html", true},
        {"", "anything", true},
        {"text/plain", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.required);
        EXPECT_EQ(contentTypeSatisfies(c.required, c.received), c.ok);
    }
}
