// sshd on 127.0.0.1 for the SSH tests: its own configuration, host keys of every type and a
// user key in private folders, started in the foreground (never as a service) and stopped by the
// destructor; a login helper that runs the whole client handshake against it; and a loopback
// echo server for direct-tcpip channels.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/ssh/SshKexDriver.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

class LogBase;
class SocketParams;
class SshTransport;
class _ovPublicKey;

namespace sshpeer {

class SshdServer {
public:
    // The host-key files, with their ssh-keygen arguments.
    struct HostKey {
        const char *file;
        const char *keygenArgs;
    };
    static const std::vector<HostKey> &hostKeys();
    // The user keys that authorized_keys lists, the same way.
    static const std::vector<HostKey> &userKeys();

    // Empty when sshd can run here, else the reason (for a skip). sshd runs as root only: it
    // logs the current user in and needs its privilege-separation folder.
    static std::string unavailable();

    SshdServer() = default;
    ~SshdServer() { stop(); }
    SshdServer(const SshdServer &) = delete;
    SshdServer &operator=(const SshdServer &) = delete;

    // Starts sshd on a free port with `extra` configuration lines ahead of the base ones (sshd
    // keeps the first value of a keyword, so they win). The base allows public-key login of
    // user() with the user key, direct-tcpip to 127.0.0.1 and logs at DEBUG1. hostKeys names
    // the host-key files it has (empty: all of them).
    bool start(const std::string &extra = {}, const std::vector<std::string> &hostKeyFiles = {});
    void stop();
    uint32_t port() const { return m_port; }
    // known_hosts text that names every host key for "[127.0.0.1]:port".
    std::string knownHosts() const;
    // sshd's log so far.
    std::string log() const;

    // The blob of a key's public half ("host_ed25519" ...), and where a key file lives.
    static std::vector<unsigned char> hostKeyBlob(const std::string &file);
    static std::filesystem::path keyPath(const std::string &file);
    // The login name and one of its private keys (userKeys()).
    static std::string user();
    static bool loadUserKey(_ovPublicKey &key, LogBase &log, const std::string &file = "user_ed25519");

private:
    testsupport::ChildProcess m_child;
    testsupport::TempDir m_dir;
    uint32_t m_port = 0;
};

// Connects t to the server and runs the driver's first key exchange.
bool sshdKeyExchange(const SshdServer &server, SshKexDriver &driver, SshTransport &t, SocketParams &params,
                     LogBase &log);
// Connects t to the server, runs the first key exchange with prefs (host keys checked against
// the server's known_hosts text) and logs in with the user key. The driver stays t's hooks for
// re-exchanges and must outlive t's use; null when a step failed (the log says which).
std::unique_ptr<SshKexDriver> sshdLogin(const SshdServer &server, SshTransport &t, const SshKexPrefs &prefs,
                                        SocketParams &params, LogBase &log);

// A TCP echo server on 127.0.0.1 (every connection gets back what it sends), for channels.
class EchoServer {
public:
    EchoServer();
    ~EchoServer();
    EchoServer(const EchoServer &) = delete;
    EchoServer &operator=(const EchoServer &) = delete;
    uint32_t port() const { return m_port; }

private:
    void run();
    int m_listen = -1;
    uint32_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace sshpeer
