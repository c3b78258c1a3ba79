// The loopback TLS server of the peer tests (see TlsServerPeer.h).
#include "tls/TlsServerPeer.h"

#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "net/OrvaneSocket.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "pki/CertChain.h"
#include "pki/Certificate.h"
#include "pki/_ovPublicKey.h"
#include "support/TestSupport.h"
#include "tls/SChannelOrvane.h"

namespace tlstest {

CertChainHolder *loadServerChain(const std::filesystem::path &cert, const std::filesystem::path &keyDer)
{
    _ovLogger log;
    const std::vector<unsigned char> certBytes = testsupport::readFileBytes(cert);
    const std::vector<unsigned char> keyBytes = testsupport::readFileBytes(keyDer);
    if (certBytes.empty() || keyBytes.empty())
        return nullptr;
    Certificate *c = createFromBinary(certBytes.data(), (uint32_t)certBytes.size(), nullptr, log);
    if (!c)
        return nullptr;
    DataBuffer der;
    der.m_secure = 1;
    der.append(keyBytes.data(), (uint32_t)keyBytes.size());
    _ovPublicKey key;
    CertChainHolder *holder = nullptr;
    if (key.loadAnyDer(der, log) && c->setPrivateKey(key, log)) {
        if (CertChain *chain = CertChain::createNew()) {
            if (chain->appendCert(c, log))
                holder = CertChainHolder::createNew(chain);
            chain->decRefCount();
        }
    }
    c->decRefCount();
    return holder;
}

OurTlsServer::~OurTlsServer()
{
    if (m_thread.joinable())
        m_thread.join();
    if (m_chain)
        m_chain->decRefCount();
}

bool OurTlsServer::start(CertChainHolder *chain, const ServerConfig &config, int connections)
{
    _ovLogger log;
    if (!chain || !m_listener.bindAndListen("127.0.0.1", 0, 8, log))
        return false;
    chain->incRefCount();
    m_chain = chain;
    m_config = config;
    m_thread = std::thread([this, connections] { serve(connections); });
    return true;
}

std::vector<ServedConnection> OurTlsServer::finish()
{
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> g(m_mutex);
    return m_served;
}

void OurTlsServer::serve(int connections)
{
    for (int i = 0; i < connections; ++i) {
        ServedConnection seen;
        _ovLogger log;
        log.m_options.setString(m_config.options.c_str());
        SocketParams params(nullptr);
        OrvaneSocket accepted;
        if (!m_listener.accept(accepted, m_config.idleMs, params, log)) {
            seen.log = testsupport::logText(log);
            std::lock_guard<std::mutex> g(m_mutex);
            m_served.push_back(seen);
            break;
        }
        _clsTls settings;
        settings.m_tlsProtocol = m_config.tlsProtocol;
        settings.m_allowedCiphers.setFromUtf8(m_config.allowedCiphers.c_str());
        if (m_config.roots)
            settings.setSystemCerts(m_config.roots);
        if (m_config.maxClientRenegotiations >= 0)
            settings.m_maxClientRenegotiations = (uint32_t)m_config.maxClientRenegotiations;
        SChannelOrvane ch;
        ch.setServerChain(m_chain, log);
        for (const std::string &dn : m_config.clientCaDns)
            ch.addAcceptableClientCaDn(dn.c_str());
        seen.handshakeOk =
            ch.convertToTls(orvane::StringBuffer(""), settings, accepted, m_config.idleMs, params, log);
        seen.failCode = params.m_connectFailReason;
        seen.version = settings.m_negotiatedVersion.getString();
        seen.suite = settings.m_negotiatedCipher.getString();
        if (seen.handshakeOk) {
            for (;;) {
                DataBuffer in;
                bool renegotiated = false, closeNotify = false;
                SocketParams rp(nullptr);
                const bool ok =
                    ch.scReceiveBytes(in, m_config.idleMs, false, renegotiated, rp, log, closeNotify);
                seen.renegotiated |= renegotiated || rp.m_tlsRenegotiated;
                if (in.getSize()) {
                    seen.received.append((const char *)in.getData(), in.getSize());
                    uint32_t sent = 0;
                    SocketParams sp(nullptr);
                    if (!ch.scSendBytes(in.getData(), in.getSize(), m_config.idleMs, sent, log, sp))
                        break;
                    if (m_config.closeAfterNewline && seen.received.back() == '\n')
                        break;
                }
                if (closeNotify || (!ok && !renegotiated))
                    break;
            }
            seen.clientRenegotiations = ch.engine().clientRenegotiations();
            ch.shutdownChannel(false, true, 1000, log, nullptr);
        }
        seen.log = testsupport::logText(log);
        std::lock_guard<std::mutex> g(m_mutex);
        m_served.push_back(seen);
    }
    m_listener.close();
}

}  // namespace tlstest
