// libFuzzer target for the server's reading of a ClientKeyExchange: the first byte picks the
// key exchange (RSA, DHE, ECDHE on one of the server's curves) and the version, the rest is the
// message body. A server flight made once per choice holds the ephemeral key. Properties: an RSA
// exchange that parsed never fails (a bad block turns into a random secret, never an error);
// a success leaves a 48-byte master secret; a failure leaves none.
// Built by the ORVANE_FUZZ option as fuzz_ClientKeyExchange; run with -max_len=1024.
#include <cstdint>
#include <memory>

#include "FuzzCheck.h"
#include "FuzzServerKey.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "net/TlsEndpoint.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSuiteTable.h"

namespace {

struct Choice {
    const char *suite;
    bool p256, p384, p521, k1;
};
const Choice kChoices[] = {
    {"TLS_RSA_WITH_AES_128_CBC_SHA", false, false, false, false},
    {"TLS_DHE_RSA_WITH_AES_128_CBC_SHA", false, false, false, false},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", true, false, false, false},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", false, true, false, false},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", false, false, true, false},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", false, false, false, true},
};
constexpr uint32_t kNumChoices = sizeof kChoices / sizeof kChoices[0];
constexpr uint32_t kNumMinors = 4;  // SSL 3.0 .. TLS 1.2

struct Engine {
    TlsProtocol e;
    bool ready = false;
};

// One server per choice and version, its flight made on first use.
Engine &engineFor(uint32_t choice, uint32_t minor)
{
    static std::unique_ptr<Engine> engines[kNumChoices][kNumMinors];
    std::unique_ptr<Engine> &slot = engines[choice][minor];
    if (slot)
        return *slot;
    slot = std::make_unique<Engine>();
    TlsProtocol &e = slot->e;
    LogNull log;
    const Choice &c = kChoices[choice];
    const TlsCipherSuite *suite = findTlsSuiteByName(c.suite);
    CertChainHolder *chain = fuzzserverkey::makeChain();
    if (!suite || !chain)
        fuzzFail("fuzz setup: suite or chain");
    e.setServerChain(chain, log);
    chain->decRefCount();
    e.ensureSecurityParams(log);
    TlsClientHello *ch = TlsClientHello::createNew();
    ch->m_major = 3;
    ch->m_minor = minor;
    ch->m_random.appendByteN(0x11, 32);
    ch->m_supportsSecp256r1 = c.p256;
    ch->m_supportsSecp384r1 = c.p384;
    ch->m_supportsSecp521r1 = c.p521;
    ch->m_supportsSecp256k1 = c.k1;
    e.holdClientHello(ch);
    TlsServerHello *sh = TlsServerHello::createNew();
    sh->m_major = 3;
    sh->m_minor = minor;
    sh->m_random.appendByteN(0x22, 32);
    sh->m_cipherSuite = suite->id;
    e.holdServerHello(sh);
    e.setNegotiatedVersion(3, minor);
    e.setCurrentSuite(*suite);
    DataBuffer flight;
    if (!e.compileToServerHelloDone(flight, log))
        fuzzFail("fuzz setup: server flight");
    slot->ready = true;
    return *slot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    const uint32_t choice = (mode & 0x0f) % kNumChoices;
    const uint32_t minor = (mode >> 4) % kNumMinors;
    ++data;
    --size;
    Engine &en = engineFor(choice, minor);
    TlsProtocol &e = en.e;
    LogNull log;
    log.m_verbose = (mode & 0x80) != 0;
    TlsEndpoint ep;
    SocketParams params(nullptr);
    e.clearHandshakeQueue();
    if (!e.processHandshakeMessage(tls::kHsClientKeyExchange, data, (uint32_t)size, ep, params, log))
        return 0;
    const bool ok = e.svrProcessClientKeyExchange(ep, params, log);
    if (choice == 0 && !ok)
        fuzzFail("an RSA ClientKeyExchange failed instead of taking a random secret");
    if (ok && e.masterSecret().getSize() != 48)
        fuzzFail("success without a master secret");
    if (!ok && e.masterSecret().getSize() != 0)
        fuzzFail("a failed exchange left a master secret");
    if (ok && e.preMasterSecret().getSize() != 0)
        fuzzFail("the pre-master secret outlived the master secret");
    return 0;
}
