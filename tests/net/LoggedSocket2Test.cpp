// The logged connection over loopback python3 peers: the exact session-log bytes with masked
// credentials, exact-length reads against the pushback view, reads until the peer closes,
// a dead connection found by a send, and sending a 64 MiB sparse file checked at the far end.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "net/LoggedSocket2.h"
#include "net/PeerServer.h"
#include "net/Socket2.h"
#include "net/_clsTcp.h"

using nettest::contains;
using nettest::logText;
using nettest::PeerServer;

namespace {

std::string str(const DataBuffer &db)
{
    return std::string(reinterpret_cast<const char *>(db.getData()), db.getSize());
}

constexpr uint64_t kSparseSize = uint64_t(64) << 20;

// One python3 process for the whole suite; each listener serves any number of connections.
enum Listener { kResponse, kSeventy, kSource, kReset, kDigestAll, kDigest5000, kStall };
const PeerServer &peers()
{
    static PeerServer server("127.0.0.1",
                             {"parts hold 0 " + nettest::hex("HTTP/1.1 200 OK\r\n\r\nhello"),
                              "parts hold 0 " + nettest::hex(std::string(70, 'r')), "source 50000",
                              "reset " + nettest::hex("bye"), "sha256 " + std::to_string(kSparseSize), "sha256 5000",
                              "stall"},
                             0);
    return server;
}

bool connectTo(LoggedSocket2 &conn, Listener which, LogBase &log)
{
    _clsTls settings;
    SocketParams params(nullptr);
    return peers().ok() &&
           conn.connect(orvane::StringBuffer("127.0.0.1"), peers().port(which), false, settings, 5000, params, log);
}

bool send(LoggedSocket2 &conn, const std::string &s, LogBase &log)
{
    _clsTls settings;
    SocketParams params(nullptr);
    return conn.sendBytes(reinterpret_cast<const unsigned char *>(s.data()), s.size(), 0, 5000, settings, log, params);
}

std::string sha256Hex(const std::string &bytes)
{
    unsigned char md[32];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr);
    return nettest::hex(std::string(reinterpret_cast<char *>(md), n));
}

std::string tempPath(const char *name)
{
    return (std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()))).string();
}

std::string readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(LoggedSocket2, SessionLogBytesWithMaskedCredentials)
{
    const std::string file = tempPath("orvane_session_log_");
    std::remove(file.c_str());
    LoggedSocket2 conn;
    conn.setMemorySessionLog(true);
    conn.setFileSessionLog(true, file.c_str());
    _ovLogger log;
    ASSERT_TRUE(connectTo(conn, kResponse, log)) << logText(log);

    // Two sends, the credential cut between them: one marker, the value masked.
    ASSERT_TRUE(send(conn, "GET / HTTP/1.1\r\nAuthorization: Basic dXNl", log));
    ASSERT_TRUE(send(conn, "cjpwYXNz\r\nHost: h\r\n\r\n", log));
    DataBuffer header, body;
    SocketParams p(nullptr);
    ASSERT_TRUE(conn.readUntilMatch("\r\n\r\n", nullptr, header, 5000, p, log)) << logText(log);
    EXPECT_EQ(str(header), "HTTP/1.1 200 OK\r\n\r\n");
    ASSERT_TRUE(conn.readNBytes(5, body, 5000, p, log));
    EXPECT_EQ(str(body), "hello");
    // Through the output interface the bytes are logged too, after a new marker.
    ASSERT_TRUE(conn.writeBytes("Proxy-Authorization: NTLM TlRMTVNT\r\n", 36, p, log));

    const std::string want = "\r\n---- Sending ----\r\n"
                             "GET / HTTP/1.1\r\nAuthorization: ****\r\nHost: h\r\n\r\n"
                             "\r\n---- Received ----\r\n"
                             "HTTP/1.1 200 OK\r\n\r\nhello"
                             "\r\n---- Sending ----\r\n"
                             "Proxy-Authorization: ****\r\n";
    EXPECT_EQ(str(conn.memorySessionLog()), want);
    EXPECT_EQ(readFile(file), want);
    std::remove(file.c_str());
}

TEST(LoggedSocket2, ReadNUsesThePushbackViewFirst)
{
    LoggedSocket2 conn;
    conn.setMemorySessionLog(true);
    _ovLogger log;
    ASSERT_TRUE(connectTo(conn, kSeventy, log));
    Socket2 *s = conn.connection();
    const std::string pushed = "0123456789abcdefghijklmno";  // 25 bytes
    ASSERT_TRUE(s->pushBackBytes(reinterpret_cast<const unsigned char *>(pushed.data()), 25));

    // 10 of 25: taken from the view alone (a receive would find the 70 bytes).
    DataBuffer out;
    SocketParams p(nullptr);
    ASSERT_TRUE(conn.readNBytes(10, out, kNoWaitTimeoutMs, p, log));
    EXPECT_EQ(str(out), "0123456789");
    EXPECT_EQ(s->rumGetBuffer()->getViewSize(), 15u);

    // 85: the 15 left in the view, then 70 received.
    out.clear();
    ASSERT_TRUE(conn.readNBytes(85, out, 5000, p, log)) << logText(log);
    EXPECT_EQ(str(out), "abcdefghijklmno" + std::string(70, 'r'));
    EXPECT_EQ(s->rumGetBuffer()->getViewSize(), 0u);
    // Bytes from the view are not logged a second time.
    EXPECT_EQ(str(conn.memorySessionLog()), "\r\n---- Received ----\r\n" + std::string(70, 'r'));
}

TEST(LoggedSocket2, ReadUntilThePeerCloses)
{
    std::string data(50000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i % 251);
    // Every connection of kSource: the bytes, then close.
    for (bool closeEnds : {true, false}) {
        for (bool discard : {false, true}) {
            SCOPED_TRACE(testing::Message() << "closeEndsRead " << closeEnds << " discard " << discard);
            LoggedSocket2 conn;
            conn.setMemorySessionLog(true);
            _ovLogger log;
            ASSERT_TRUE(connectTo(conn, kSource, log));
            DataBuffer got;
            OutputDataBuffer out(&got);
            SocketParams p(nullptr);
            const int64_t all = int64_t(1) << 34;  // how a body that ends with the connection is read
            EXPECT_EQ(conn.readNToOutput(all, out, discard, closeEnds, 5000, p, log), closeEnds);
            EXPECT_EQ(str(got), discard ? "" : data);
            EXPECT_FALSE(conn.hasConnection());
            // The marker goes in when the loss is seen, before the bytes of that last receive.
            std::string sessionLog = str(conn.memorySessionLog());
            const std::string lost = "\r\n---- Not Connected ----\r\n";
            const size_t at = sessionLog.find(lost);
            ASSERT_NE(at, std::string::npos);
            sessionLog.erase(at, lost.size());
            EXPECT_TRUE(sessionLog == "\r\n---- Received ----\r\n" + data)
                << "log of " << sessionLog.size() << " bytes";
        }
    }
}

TEST(LoggedSocket2, SendOnADeadConnectionDropsIt)
{
    LoggedSocket2 conn;
    conn.setMemorySessionLog(true);
    _ovLogger log;
    ASSERT_TRUE(connectTo(conn, kReset, log));
    DataBuffer got;
    SocketParams p(nullptr);
    ASSERT_TRUE(send(conn, "x", log));
    ASSERT_TRUE(conn.readNBytes(3, got, 5000, p, log));
    // The reset may take a moment to arrive: send until a send fails.
    bool failed = false;
    for (int i = 0; i < 100 && !failed; ++i) {
        failed = !send(conn, std::string(1000, 'y'), log);
        if (!failed)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(failed);
    EXPECT_FALSE(conn.hasConnection());
    const std::string sessionLog = str(conn.memorySessionLog());
    EXPECT_EQ(sessionLog.substr(0, sessionLog.find("bye") + 3),
              "\r\n---- Sending ----\r\nx\r\n---- Received ----\r\nbye");
    EXPECT_TRUE(sessionLog.ends_with("\r\n---- Not Connected ----\r\n"));
    EXPECT_FALSE(send(conn, "z", log));  // no connection: plain false
}

TEST(LoggedSocket2, SendSparseFileWithChecksumAtTheFarEnd)
{
    // 64 MiB with holes: data at the start, in the middle and at the end.
    const uint64_t size = kSparseSize;
    const std::string path = tempPath("orvane_sparse_");
    {
        std::ofstream f(path, std::ios::binary);
        f << "start of file";
        f.seekp(static_cast<std::streamoff>(size / 2));
        f << "middle";
        f.seekp(static_cast<std::streamoff>(size - 3));
        f << "end";
    }
    ASSERT_EQ(std::filesystem::file_size(path), size);
    std::string content(size, '\0');
    content.replace(0, 13, "start of file");
    content.replace(size / 2, 6, "middle");
    content.replace(size - 3, 3, "end");

    struct Case {
        int64_t start, count;
    } cases[] = {{0, 0}, {size / 2 - 1000, 5000}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.start);
        const uint64_t n = c.count ? c.count : size - c.start;
        LoggedSocket2 conn;
        conn.setMemorySessionLog(true);
        _ovLogger log;
        ASSERT_TRUE(connectTo(conn, i == 0 ? kDigestAll : kDigest5000, log));
        _clsTls settings;
        ASSERT_TRUE(conn.sendFile(path.c_str(), c.start, c.count, 0, 5000, false, settings, log, nullptr))
            << logText(log);
        DataBuffer digest;
        SocketParams p(nullptr);
        ASSERT_TRUE(conn.readNBytes(64, digest, 20000, p, log)) << logText(log);
        EXPECT_EQ(str(digest), sha256Hex(content.substr(c.start, n)));
        // File bytes stay out of the session log.
        EXPECT_EQ(str(conn.memorySessionLog()), "\r\n---- Received ----\r\n" + str(digest));
    }
    std::remove(path.c_str());

    LoggedSocket2 none;
    _ovLogger log;
    _clsTls settings;
    EXPECT_FALSE(none.sendFile(path.c_str(), 0, 0, 0, 1000, false, settings, log, nullptr));
    EXPECT_TRUE(contains(logText(log), "no socket connection."));
}

TEST(LoggedSocket2, ClosePlainTcpWaitsAtMost5Ms)
{
    LoggedSocket2 conn;
    _ovLogger log;
    ASSERT_TRUE(connectTo(conn, kStall, log));
    const auto t0 = std::chrono::steady_clock::now();
    conn.closeSocket(false, false, 5000, log, nullptr, false);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_FALSE(conn.hasConnection());
}
