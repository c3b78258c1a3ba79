// See SshdServer.h.
#include "SshdServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "net/ssh/SshTransport.h"
#include "pki/OpenSshKeyV1.h"
#include "pki/_ovPublicKey.h"
#include "support/NginxServer.h"
#include "text/ContentCoding.h"

namespace sshpeer {

namespace {

constexpr const char *kSshd = "/usr/sbin/sshd";

std::string fileText(const std::filesystem::path &p)
{
    const auto b = testsupport::readFileBytes(p);
    return std::string(b.begin(), b.end());
}

// Host keys, user keys and authorized_keys, made once per test program.
struct Keys {
    testsupport::TempDir dir;
    bool ok = true;
    Keys()
    {
        auto make = [&](const std::string &file, const std::string &args) {
            ok = ok && testsupport::runCommand("ssh-keygen -q " + args + " -N '' -f '" + (dir.path() / file).string() +
                                               "' </dev/null")
                               .exitCode == 0;
        };
        for (const auto &hk : SshdServer::hostKeys())
            make(hk.file, hk.keygenArgs);
        std::string authorized;
        for (const auto &uk : SshdServer::userKeys()) {
            make(uk.file, uk.keygenArgs);
            authorized += fileText(dir.path() / (std::string(uk.file) + ".pub"));
        }
        testsupport::writeFileBytes(dir.path() / "authorized_keys", authorized.data(), authorized.size());
    }
};

Keys &keys()
{
    static Keys k;
    return k;
}

}  // namespace

const std::vector<SshdServer::HostKey> &SshdServer::hostKeys()
{
    static const std::vector<HostKey> all = {
        {"host_ed25519", "-t ed25519"},       {"host_ecdsa", "-t ecdsa -b 256"}, {"host_ecdsa384", "-t ecdsa -b 384"},
        {"host_ecdsa521", "-t ecdsa -b 521"}, {"host_rsa", "-t rsa -b 2048"},    {"host_dsa", "-t dsa"},
    };
    return all;
}

const std::vector<SshdServer::HostKey> &SshdServer::userKeys()
{
    static const std::vector<HostKey> all = {
        {"user_ed25519", "-t ed25519"},       {"user_rsa", "-t rsa -b 2048"},       {"user_ecdsa", "-t ecdsa -b 256"},
        {"user_ecdsa384", "-t ecdsa -b 384"}, {"user_ecdsa521", "-t ecdsa -b 521"}, {"user_dsa", "-t dsa"},
    };
    return all;
}

std::string SshdServer::unavailable()
{
    if (!std::filesystem::exists(kSshd) || !testsupport::haveProgram("ssh-keygen"))
        return "sshd or ssh-keygen missing";
    if (geteuid() != 0)
        return "sshd logs in the current user only when run as root";
    if (!keys().ok)
        return "ssh-keygen failed";
    return {};
}

std::filesystem::path SshdServer::keyPath(const std::string &file) { return keys().dir.path() / file; }

std::vector<unsigned char> SshdServer::hostKeyBlob(const std::string &file)
{
    std::istringstream in(fileText(keyPath(file + ".pub")));
    std::string type, b64;
    in >> type >> b64;
    DataBuffer blob;
    if (!ContentCoding::decodeBase64ToDb(b64.data(), (uint32_t)b64.size(), blob))
        return {};
    return std::vector<unsigned char>(blob.getData(), blob.getData() + blob.getSize());
}

std::string SshdServer::user()
{
    const passwd *pw = getpwuid(geteuid());
    return pw ? pw->pw_name : "root";
}

bool SshdServer::loadUserKey(_ovPublicKey &key, LogBase &log, const std::string &file)
{
    std::istringstream in(fileText(keys().dir.path() / file));
    std::string body, line;
    while (std::getline(in, line))
        if (line.find("-----") == std::string::npos)
            body += line;
    DataBuffer der;
    return ContentCoding::decodeBase64ToDb(body.data(), (uint32_t)body.size(), der) &&
           loadOpenSshKeyV1(key, der, "", log);
}

bool SshdServer::start(const std::string &extra, const std::vector<std::string> &hostKeyFiles)
{
    stop();
    std::error_code ec;
    std::filesystem::create_directories("/run/sshd", ec);  // the privilege-separation folder
    const auto &dir = m_dir.path();
    // A port found free may be taken before sshd binds it: try a few.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = testsupport::freeLoopbackPort();
        const auto cfg = dir / "sshd_config";
        std::ofstream out(cfg);
        out << extra << (extra.empty() || extra.back() == '\n' ? "" : "\n");
        out << "Port " << m_port << "\nListenAddress 127.0.0.1\n";
        for (const auto &hk : hostKeys())
            if (hostKeyFiles.empty() ||
                std::find(hostKeyFiles.begin(), hostKeyFiles.end(), hk.file) != hostKeyFiles.end())
                out << "HostKey " << keyPath(hk.file).string() << "\n";
        out << "PidFile " << (dir / "sshd.pid").string() << "\n"
            << "AuthorizedKeysFile " << keyPath("authorized_keys").string() << "\n"
            << "StrictModes no\nUsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
            << "PubkeyAuthentication yes\nPermitRootLogin prohibit-password\nAllowTcpForwarding yes\n"
            << "PermitOpen 127.0.0.1:*\nLogLevel DEBUG1\n";
        out.close();
        if (testsupport::startListening(m_child, {kSshd, "-D", "-e", "-f", cfg.string()}, m_port, dir / "sshd.log"))
            return true;
    }
    m_port = 0;
    return false;
}

void SshdServer::stop() { m_child.stop(); }

std::string SshdServer::knownHosts() const
{
    std::string text;
    for (const auto &hk : hostKeys()) {
        std::istringstream in(fileText(keyPath(std::string(hk.file) + ".pub")));
        std::string type, b64;
        in >> type >> b64;
        text += "[127.0.0.1]:" + std::to_string(m_port) + " " + type + " " + b64 + "\n";
    }
    return text;
}

std::string SshdServer::log() const { return fileText(m_dir.path() / "sshd.log"); }

bool sshdKeyExchange(const SshdServer &server, SshKexDriver &driver, SshTransport &t, SocketParams &params,
                     LogBase &log)
{
    driver.setPort((uint16_t)server.port());
    _clsTcp tcp;
    if (t.idleTimeoutMs() == 0)
        t.setIdleTimeoutMs(15000);
    return t.connect(orvane::StringBuffer("127.0.0.1"), server.port(), tcp, params, log) &&
           driver.firstKeyExchange(t, params, log);
}

std::unique_ptr<SshKexDriver> sshdLogin(const SshdServer &server, SshTransport &t, const SshKexPrefs &prefs,
                                        SocketParams &params, LogBase &log)
{
    SshHostKeyPolicy policy;
    policy.knownHosts = server.knownHosts();
    auto driver = std::make_unique<SshKexDriver>(prefs, policy);
    _ovPublicKey key;
    if (!sshdKeyExchange(server, *driver, t, params, log) || !SshdServer::loadUserKey(key, log) ||
        !driver->authenticatePublicKey(t, SshdServer::user(), key, params, log)) {
        t.setKexHooks(nullptr);
        return nullptr;
    }
    return driver;
}

EchoServer::EchoServer()
{
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (m_listen < 0 || bind(m_listen, (sockaddr *)&a, sizeof a) != 0 || listen(m_listen, 16) != 0 ||
        getsockname(m_listen, (sockaddr *)&a, &len) != 0)
        return;
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { run(); });
}

EchoServer::~EchoServer()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listen >= 0)
        close(m_listen);
}

void EchoServer::run()
{
    std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
    char buf[16384];
    while (!m_stop) {
        if (poll(fds.data(), fds.size(), 50) <= 0)
            continue;
        for (size_t i = fds.size(); i-- > 1;) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
            bool gone = n <= 0;
            for (ssize_t off = 0; !gone && off < n;) {
                const ssize_t w = send(fds[i].fd, buf + off, (size_t)(n - off), MSG_NOSIGNAL);
                gone = w <= 0;
                off += w > 0 ? w : 0;
            }
            if (gone) {
                close(fds[i].fd);
                fds.erase(fds.begin() + (std::ptrdiff_t)i);
            }
        }
        if (fds[0].revents & POLLIN) {
            const int c = accept(m_listen, nullptr, nullptr);
            if (c >= 0)
                fds.push_back({c, POLLIN, 0});
        }
    }
    for (size_t i = 1; i < fds.size(); ++i)
        close(fds[i].fd);
}

}  // namespace sshpeer
