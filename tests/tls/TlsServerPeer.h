// A TLS server of ours for peer tests: a listener on a free 127.0.0.1 port and a thread that
// serves a given number of connections one after another (server handshake on the accepted
// socket, then echo of every byte until the client closes), keeping what each connection saw.
#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/TcpListener.h"

class CertChainHolder;
class SystemCerts;

namespace tlstest {

// A chain of one certificate (PEM or DER file) with its private key (PKCS#8 DER file); null
// when either does not load.
CertChainHolder *loadServerChain(const std::filesystem::path &cert, const std::filesystem::path &keyDer);

struct ServedConnection {
    bool handshakeOk = false;
    uint32_t failCode = 0;
    uint32_t clientRenegotiations = 0;  // served (not refused) renegotiations
    std::string version;  // "TLS 1.2" ...
    std::string suite;
    std::string received;  // the application data read (and echoed)
    bool renegotiated = false;
    std::string log;  // the server's log of this connection
};

struct ServerConfig {
    uint32_t tlsProtocol = 0;
    std::string allowedCiphers;
    std::string options;  // the log's option text
    uint32_t idleMs = 60000;  // generous: a peer started under load can take seconds to connect
    bool closeAfterNewline = false;  // end the connection once echoed data ends a line
    // Acceptable client CA names: when any is given the server asks for a client certificate.
    std::vector<std::string> clientCaDns;
    SystemCerts *roots = nullptr;  // the trusted roots of the settings; outlives the server
    int maxClientRenegotiations = -1;  // -1: the settings' default
};

class OurTlsServer {
public:
    OurTlsServer() = default;
    ~OurTlsServer();
    OurTlsServer(const OurTlsServer &) = delete;
    OurTlsServer &operator=(const OurTlsServer &) = delete;

    // Listens and starts serving `connections` clients with the chain (a reference is kept).
    bool start(CertChainHolder *chain, const ServerConfig &config, int connections);
    uint32_t port() const { return m_listener.port(); }
    // Waits for the thread (the accepts give up after the idle time) and hands out what it saw.
    std::vector<ServedConnection> finish();

private:
    void serve(int connections);

    TcpListener m_listener;
    CertChainHolder *m_chain = nullptr;
    ServerConfig m_config;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<ServedConnection> m_served;
};

}  // namespace tlstest
