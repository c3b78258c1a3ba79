// libFuzzer target for the server's reading of a ClientHello and its answer. The first byte picks
// the "tlsProtocol" setting and the "AllowedCiphers" text; the rest is the hello's body. When the
// server answers, the suite is one the client offered, fits the negotiated version (and is no weak
// suite under the default list; ECDHE only on a curve the client named; ECDHE_ECDSA only when a
// supported_groups the client sent names the certificate's curve), the version is one the client
// offered (its supported_versions when it sent one) and at most TLS 1.2, a fallback signal was not
// below the server's best, and the ServerHello reads back as a client reads it. Each hello goes
// to four servers: without a certificate, with an RSA one and with ECDSA ones on P-256 and P-384.
// Built by the ORVANE_FUZZ option as fuzz_ClientHello; run with -max_len=4096.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "FuzzCheck.h"
#include "FuzzServerKey.h"
#include "foundation/ByteCursor.h"
#include "foundation/LogBase.h"
#include "net/TlsEndpoint.h"
#include "net/_clsTcp.h"
#include "net/SocketParams.h"
#include "pki/CertChain.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsServerSuites.h"
#include "tls/TlsSuiteTable.h"

namespace {

const uint32_t kCodes[] = {0, 30, 31, 32, 33, 34, 100, 111, 112, 330, 331, 332, 333, 334, 7};
const char *const kAllowed[] = {"", "best-practices", "aes256, tls_rsa_with_aes_128_cbc_sha", "3DES,RC4,AES",
                                "TLS_AES_128_GCM_SHA256,TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "bogus"};

// A server certificate and what the suite filter must read from it.
struct ServerCert {
    CertChainHolder *chain;  // null: no certificate
    uint32_t keyType;
    uint16_t group;  // the ECDSA certificate's curve
    bool TlsClientHello::*groupListed;  // the hello's flag for that curve
};

const ServerCert *serverCerts(size_t &count)
{
    using namespace fuzzserverkey;
    static const ServerCert kCerts[] = {
        {nullptr, kServerKeyUnknown, 0, nullptr},
        {makeChain(), kServerKeyRsa, 0, nullptr},
        {makeChain(kFuzzEcdsaP256Cert, sizeof kFuzzEcdsaP256Cert, nullptr, 0), kServerKeyEcdsa, tls::kGroupSecp256r1,
         &TlsClientHello::m_supportsSecp256r1},
        {makeChain(kFuzzEcdsaP384Cert, sizeof kFuzzEcdsaP384Cert, nullptr, 0), kServerKeyEcdsa, tls::kGroupSecp384r1,
         &TlsClientHello::m_supportsSecp384r1},
    };
    for (const ServerCert &c : kCerts)
        if (c.keyType != kServerKeyUnknown && !c.chain)
            fuzzFail("a fixed server certificate did not load");
    count = sizeof kCerts / sizeof kCerts[0];
    return kCerts;
}

void answerHello(const ServerCert &cert, uint8_t mode, const uint8_t *data, size_t size)
{
    const uint32_t code = kCodes[(mode & 0x0f) % (sizeof kCodes / sizeof kCodes[0])];
    const char *allowed = kAllowed[(mode >> 4) % (sizeof kAllowed / sizeof kAllowed[0])];
    LogNull log;
    log.m_verbose = (mode & 0x80) != 0;
    log.m_extraDetail = (mode & 0x40) != 0;
    TlsProtocol e;
    TlsEndpoint ep;
    SocketParams params(nullptr);
    _clsTls settings;
    settings.m_tlsProtocol = code;
    settings.m_allowedCiphers.setFromUtf8(allowed);
    e.setProtocolLimits(code, log);
    e.ensureSecurityParams(log);
    if (cert.chain && !e.setServerChain(cert.chain, log))
        fuzzFail("the server chain was not taken");
    if (e.serverKeyType() != cert.keyType || e.serverCertGroup() != cert.group)
        fuzzFail("the certificate's key type or curve was misread");

    const bool ok = e.processHandshakeMessage(tls::kHsClientHello, data, (uint32_t)size, ep, params, log) &&
                    e.svrReadClientHello(true, ep, 0, params, log) && e.svrChooseProtocolVersion(ep, params, log) &&
                    e.buildServerHello(settings, log);
    if (!ok)
        return;
    const TlsClientHello *ch = e.clientHello();
    const TlsServerHello *sh = e.serverHello();
    if (!ch || !sh)
        fuzzFail("answered without both hellos");
    bool versionOffered = sh->m_minor <= ch->m_minor;
    if (ch->m_hasSupportedVersions) {
        versionOffered = false;
        for (uint16_t v : ch->m_supportedVersions)
            versionOffered |= v == (0x0300 | sh->m_minor);
    }
    if (sh->m_major != 3 || sh->m_minor > tls::kMinorTls12 || !versionOffered)
        fuzzFail("version outside the client's offer or above TLS 1.2");
    if (sh->m_minor < e.lowestMinor() && !e.exactVersion())
        fuzzFail("version below the setting's lowest");
    if (ch->m_hasFallbackScsv && sh->m_minor < std::min<uint32_t>(e.highestMinor(), tls::kMinorTls12) &&
        !e.exactVersion())
        fuzzFail("a fallback below the server's best was served");
    if (!suiteInList(ch->m_cipherSuites, sh->m_cipherSuite) || e.currentSuite().id != sh->m_cipherSuite)
        fuzzFail("suite not offered by the client");
    TlsServerSuiteRules rules;
    rules.minor = sh->m_minor;
    rules.skipWeak = *allowed == 0 || std::strcmp(allowed, "best-practices") == 0;
    rules.ecdheCurveShared = serverEcdheCurve(*ch) != nullptr;
    rules.serverKeyType = cert.keyType;
    // Read from the curve flags, not from the group list the engine reads.
    rules.certCurveOffered = cert.keyType != kServerKeyEcdsa || !ch->m_hasSupportedGroups || ch->*cert.groupListed;
    if (serverSuiteSkip(e.currentSuite(), rules))
        fuzzFail("suite does not fit the negotiated version or the server's key, is weak under the default list, "
                 "is ECDHE without a shared curve, or ECDHE_ECDSA on a certificate curve the client did not name");
    if (cert.keyType == kServerKeyEcdsa && e.currentSuite().keyExchange != tls::kKxEcdheEcdsa)
        fuzzFail("an ECDSA certificate answered with a suite other than ECDHE_ECDSA");

    DataBuffer out;
    if (!e.compileServerHello(out, log))
        fuzzFail("ServerHello did not compile");
    if (out.getSize() < 42 || out.getData()[0] != tls::kHsServerHello)
        fuzzFail("ServerHello header");
    TlsServerHello *back = TlsServerHello::createNew();
    TlsParseContext ctx;
    ctx.minor = sh->m_minor;
    const TlsHsStatus st = back->parse(ByteCursor(out.getData() + 4, out.getSize() - 4), ctx, log);
    const bool same = st == TlsHsStatus::Ok && back->m_cipherSuite == sh->m_cipherSuite &&
                      back->m_minor == sh->m_minor && back->m_renegotiationInfo == sh->m_renegotiationInfo &&
                      back->m_extendedMasterSecret == sh->m_extendedMasterSecret;
    back->decRefCount();
    if (!same)
        fuzzFail("ServerHello does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    size_t count = 0;
    const ServerCert *certs = serverCerts(count);
    for (size_t i = 0; i < count; ++i)
        answerHello(certs[i], data[0], data + 1, size - 1);
    return 0;
}
