// The reason line taken from the HTTP client's last error text: the entry a refused
// certificate check logged last, a connection's fail reason, an error answer's status; and
// never a line that came from the server's own answer.
#include <gtest/gtest.h>

#include "AppTestDoubles.h"
#include "FailureReason.h"

using namespace apptest;

TEST(DownloaderFailureReason, TheLogsOwnWordsForTheFailure)
{
    struct Case {
        const char *label;
        const char16_t *log;
        const char *reason;
    } cases[] = {
        {"certificate refused: the check's last entry, past the contexts it closed",
         u"Download:\n  checkServerCert:\n    validateCerts:\n      Found issuer in system certs.\n"
         u"      expiredCert: CN=h\n    --validateCerts\n    SSL server certificate verification failed.\n"
         u"  --checkServerCert\n  ConnectFailReason: Server certificate validation failed\n--Download\n",
         "expiredCert: CN=h"},
        {"connection refused",
         u"Download:\r\n    connect_ipv4:\r\n      Connection attempt failed.\r\n    --connect_ipv4\r\n"
         u"    ConnectFailReason: Connection rejected\r\n    A few possible causes\r\n--Download\r\n",
         "Connection rejected"},
        {"error answer: its status, not what its body says",
         u"Download:\n  statusCode: 404\n  statusText: Not Found\n  errResponseBody2: <html>\n"
         u"ConnectFailReason: visit evil.example\nSSL server certificate verification failed.\n--Download\n",
         "404 Not Found"},
        {"a status that is no error names nothing", u"Download:\n  statusCode: 200\n  Failed.\n--Download\n", ""},
        {"a status that is not a number names nothing", u"statusCode: 4x4\n", ""},
        {"nothing known", u"Download:\n  Failed.\n--Download\n", ""},
        {"empty", u"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(u8(failureReason(c.log)), c.reason);
    }
    EXPECT_EQ(failureReason(nullptr), u"");
}
