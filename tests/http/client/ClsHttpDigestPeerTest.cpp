// Digest and Basic logins end to end against real servers started here on 127.0.0.1: apache2
// (own ServerRoot and configuration, mod_auth_digest with qop=auth) for Digest downloads and
// full requests, nginx's auth_basic for Basic. The servers' access logs show what was sent.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "http/client/ClsHttp.h"
#include "http/message/_ovHttpRequest.h"
#include "support/ChildProcess.h"
#include "support/NginxServer.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string md5Hex(const std::string &text) { return testsupport::runCommand("md5sum", text).out.substr(0, 32); }

constexpr const char *kRealm = "orvane digest";
constexpr const char *kModules = "/usr/lib/apache2/modules";

// apache2 in the foreground with its own ServerRoot; /private/ wants Digest for user "dana".
class Apache {
public:
    Apache()
    {
        if (!fs::exists("/usr/sbin/apache2") || !fs::exists(std::string(kModules) + "/mod_auth_digest.so")) {
            failure = "apache2 with mod_auth_digest is not installed (add apache2 to PACKAGES)";
            return;
        }
        const fs::path d = dir.path();
        root = d / "www";
        fs::create_directories(root / "private");
        fs::create_directories(d / "logs");
        const auto bytes = testsupport::randomBytes(200000, 31);
        data.assign(bytes.begin(), bytes.end());
        testsupport::writeFileBytes(root / "private" / "data.bin", data.data(), data.size());
        const std::string line =
            std::string("dana:") + kRealm + ":" + md5Hex(std::string("dana:") + kRealm + ":s3cret");
        testsupport::writeFileBytes(d / "htdigest", (line + "\n").data(), line.size() + 1);
        // The workers run as www-data and must read the served files and the password file.
        fs::permissions(d, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
        for (int attempt = 0; attempt < 5 && port == 0; ++attempt)
            start(testsupport::freeLoopbackPort());
    }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    std::string accessLog() const { return readText(dir.path() / "logs" / "access.log"); }
    bool waitForLog(const std::string &needle, size_t from) const
    {
        for (int i = 0; i < 40; ++i) {
            const std::string log = accessLog();
            if (log.size() > from && log.find(needle, from) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    testsupport::TempDir dir;
    fs::path root;
    std::string data, failure;
    uint32_t port = 0;

private:
    void start(uint32_t p)
    {
        const fs::path d = dir.path();
        const std::string m = kModules;
        std::ostringstream conf;
        conf << "ServerRoot " << d.string() << "\nServerName 127.0.0.1\nListen 127.0.0.1:" << p << "\n"
             << "DefaultRuntimeDir " << d.string() << "\nPidFile " << (d / "httpd.pid").string() << "\n"
             << "ErrorLog " << (d / "logs" / "error.log").string() << "\n"
             << "LoadModule mpm_event_module " << m << "/mod_mpm_event.so\n"
             << "LoadModule authz_core_module " << m << "/mod_authz_core.so\n"
             << "LoadModule authz_user_module " << m << "/mod_authz_user.so\n"
             << "LoadModule authn_core_module " << m << "/mod_authn_core.so\n"
             << "LoadModule authn_file_module " << m << "/mod_authn_file.so\n"
             << "LoadModule auth_digest_module " << m << "/mod_auth_digest.so\n"
             << "User www-data\nGroup www-data\n"
             << "StartServers 1\nServerLimit 1\nThreadsPerChild 8\nMaxRequestWorkers 8\n"
             << "LogFormat \"%r|%{Authorization}i|%>s\" wire\n"
             << "CustomLog " << (d / "logs" / "access.log").string() << " wire\n"
             << "DocumentRoot " << root.string() << "\n"
             << "<Directory " << (root / "private").string() << ">\n"
             << "  AuthType Digest\n  AuthName \"" << kRealm << "\"\n  AuthDigestProvider file\n"
             << "  AuthUserFile " << (d / "htdigest").string() << "\n  Require valid-user\n</Directory>\n";
        const std::string confPath = (d / "httpd.conf").string();
        std::ofstream(confPath) << conf.str();
        if (testsupport::startListening(child, {"/usr/sbin/apache2", "-f", confPath, "-DFOREGROUND"}, p,
                                        d / "logs" / "stderr.log"))
            port = p;
        else
            failure =
                "apache2 did not start: " + readText(d / "logs" / "stderr.log") + readText(d / "logs" / "error.log");
    }
    testsupport::ChildProcess child;
};

Apache &apache()
{
    static Apache a;
    return a;
}

struct HttpHolder {
    ClsHttp *h = ClsHttp::createNew();
    ~HttpHolder() { h->decRefCount(); }
    void login(const char *user, const char *password)
    {
        h->m_options.m_login.setFromUtf8(user);
        orvane::StringBuffer pw;
        pw.append(password);
        LogNull log;
        h->m_options.setPassword(pw, log);
    }
};

bool download(ClsHttp &h, const std::string &url, const fs::path &local)
{
    XString u, p;
    u.setFromUtf8(url.c_str());
    p.setFromUtf8(local.string().c_str());
    return h.Download(u, p, nullptr);
}

class DigestApache : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (apache().port == 0)
            GTEST_SKIP() << apache().failure;
    }
    testsupport::TempDir out;
};

TEST_F(DigestApache, DownloadAnswersTheChallenge)
{
    HttpHolder o;
    o.login("dana", "s3cret");
    const fs::path local = out.path() / "data.bin";
    const size_t mark = apache().accessLog().size();
    ASSERT_TRUE(download(*o.h, apache().url("/private/data.bin"), local)) << testsupport::logText(o.h->m_log);
    EXPECT_EQ(o.h->m_lastResult.m_header.getStatusCode(), 200);
    EXPECT_TRUE(readText(local) == apache().data);
    // First the unauthenticated try, then the Digest answer with qop=auth that apache accepted.
    EXPECT_TRUE(apache().waitForLog("GET /private/data.bin HTTP/1.1|-|401", mark)) << apache().accessLog();
    EXPECT_TRUE(apache().waitForLog("GET /private/data.bin HTTP/1.1|Digest ", mark)) << apache().accessLog();
    const std::string log = apache().accessLog().substr(mark);
    // apache's log escapes the quotes.
    EXPECT_NE(log.find("username=\\\"dana\\\""), std::string::npos) << log;
    EXPECT_NE(log.find("qop=auth"), std::string::npos) << log;
    EXPECT_NE(log.find("|200\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

TEST_F(DigestApache, WrongPasswordFailsWithoutAFile)
{
    struct Case {
        const char *user, *password;
    };
    for (const Case c : {Case{"dana", "wrong"}, Case{"nobody", "s3cret"}}) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password);
        HttpHolder o;
        o.login(c.user, c.password);
        const fs::path local = out.path() / "denied.bin";
        EXPECT_FALSE(download(*o.h, apache().url("/private/data.bin"), local));
        EXPECT_EQ(o.h->m_lastResult.m_header.getStatusCode(), 401);
        EXPECT_FALSE(fs::exists(local));
    }
    // No login at all: the challenge is the answer.
    HttpHolder anon;
    EXPECT_FALSE(download(*anon.h, apache().url("/private/data.bin"), out.path() / "anon.bin"));
    EXPECT_EQ(anon.h->m_lastResult.m_header.getStatusCode(), 401);
}

TEST_F(DigestApache, FullRequestsAnswerTheChallenge)
{
    HttpHolder o;
    o.login("dana", "s3cret");
    const size_t mark = apache().accessLog().size();
    for (const char *verb : {"GET", "POST"}) {
        SCOPED_TRACE(verb);
        _ovHttpRequest req;
        req.setRequestVerb(verb);
        req.setPath("/private/data.bin");
        if (std::string(verb) == "POST") {
            req.setHeaderField("Content-Type", "text/plain", false);
            req.setBodyFromString("field=value");
        }
        _ovLogger log;
        o.h->finalizeRequestHeader(req, "127.0.0.1", static_cast<int>(apache().port), log);
        DataBuffer body;
        ASSERT_TRUE(o.h->fullRequest("127.0.0.1", static_cast<int>(apache().port), false, false, req, o.h->m_lastResult,
                                     body, nullptr, log))
            << testsupport::logText(log);
        EXPECT_EQ(o.h->m_lastResult.m_header.getStatusCode(), 200);
        EXPECT_TRUE(std::string(reinterpret_cast<const char *>(body.getData()), body.getSize()) == apache().data);
    }
    // Each verb: the unauthenticated try, then the answer signed for that verb, accepted.
    for (const std::string verb : {"GET", "POST"}) {
        EXPECT_TRUE(apache().waitForLog(verb + " /private/data.bin HTTP/1.1|-|401", mark)) << apache().accessLog();
        // apache writes each line once its answer is out, which may be after we have the body.
        EXPECT_TRUE(apache().waitForLog(verb + " /private/data.bin HTTP/1.1|Digest ", mark));
        const std::string log = apache().accessLog();
        const size_t signed_ = log.find(verb + " /private/data.bin HTTP/1.1|Digest ", mark);
        ASSERT_NE(signed_, std::string::npos) << log;
        EXPECT_EQ(log.substr(log.find('\n', signed_) - 4, 4), "|200") << log;
    }

    // A wrong password ends the full request with the server's 401, not a success status.
    HttpHolder bad;
    bad.login("dana", "nope");
    _ovHttpRequest req;
    req.setRequestVerb("GET");
    req.setPath("/private/data.bin");
    _ovLogger log;
    bad.h->finalizeRequestHeader(req, "127.0.0.1", static_cast<int>(apache().port), log);
    DataBuffer body;
    bad.h->fullRequest("127.0.0.1", static_cast<int>(apache().port), false, false, req, bad.h->m_lastResult, body,
                       nullptr, log);
    EXPECT_EQ(bad.h->m_lastResult.m_header.getStatusCode(), 401);
}

// nginx's auth_basic with a password file in the crypt form nginx reads ({PLAIN} here).
TEST(BasicNginx, DownloadSendsBasicAndWrongPasswordFails)
{
    testsupport::NginxConfig config;
    config.logFormat = "$uri|$http_authorization|$remote_user|$status";
    testsupport::TempDir files;
    const std::string users = "erin:{PLAIN}open sesame\n";
    testsupport::writeFileBytes(files.path() / "users", users.data(), users.size());
    config.serverLines = "  location /locked/ { auth_basic \"locked\"; auth_basic_user_file " +
                         (files.path() / "users").string() + "; }";
    testsupport::NginxServer nginx(config);
    if (!nginx.up())
        GTEST_SKIP() << nginx.failure();
    fs::create_directories(nginx.root() / "locked");
    const std::string data = "basic protected bytes\n";
    testsupport::writeFileBytes(nginx.root() / "locked" / "f.txt", data.data(), data.size());

    struct Case {
        const char *password;
        bool basicMethod;  // the "basic" method sends it up front; otherwise plain HTTP never carries Basic
        bool ok;
    };
    for (const Case c :
         {Case{"open sesame", true, true}, Case{"open sesame", false, false}, Case{"wrong", true, false}}) {
        SCOPED_TRACE(std::string(c.password) + (c.basicMethod ? " basic" : " no method"));
        HttpHolder o;
        o.login("erin", c.password);
        if (c.basicMethod)
            o.h->m_options.m_authMethod.setString("basic");
        const fs::path local = files.path() / "got.txt";
        fs::remove(local);
        const size_t mark = nginx.accessLog().size();
        EXPECT_EQ(download(*o.h, nginx.url("/locked/f.txt"), local), c.ok) << testsupport::logText(o.h->m_log);
        if (c.ok) {
            EXPECT_EQ(readText(local), data);
            EXPECT_TRUE(nginx.waitForLog("/locked/f.txt|Basic ZXJpbjpvcGVuIHNlc2FtZQ==|erin|200", mark))
                << nginx.accessLog().substr(mark);
        } else {
            EXPECT_EQ(o.h->m_lastResult.m_header.getStatusCode(), 401);
            EXPECT_FALSE(fs::exists(local));
            if (!c.basicMethod) {
                // The password never went over the wire in the clear, not even after the challenge.
                EXPECT_TRUE(nginx.waitForLog("/locked/f.txt|-|-|401", mark));
                EXPECT_EQ(nginx.accessLog().find("Basic", mark), std::string::npos) << nginx.accessLog().substr(mark);
            }
        }
    }
}

}  // namespace
