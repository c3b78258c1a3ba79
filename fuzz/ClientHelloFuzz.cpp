// libFuzzer target for the server's reading of a ClientHello and its answer. The first byte picks
// the "tlsProtocol" setting and the "AllowedCiphers" text; the rest is the hello's body. When the
// server answers, the suite is one the client offered, fits the negotiated version (and is no weak
// suite under the default list; ECDHE only on a curve the client named), the version is one the
// client offered (its supported_versions when it sent one) and at most TLS 1.2, a fallback signal
// was not below the server's best, and the ServerHello reads back as a client reads it.
// Built by the ORVANE_FUZZ option as fuzz_ClientHello; run with -max_len=4096.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "FuzzCheck.h"
#include "foundation/ByteCursor.h"
#include "foundation/LogBase.h"
#include "net/TlsEndpoint.h"
#include "net/_clsTcp.h"
#include "net/SocketParams.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsServerSuites.h"
#include "tls/TlsSuiteTable.h"

namespace {

const uint32_t kCodes[] = {0, 30, 31, 32, 33, 34, 100, 111, 112, 330, 331, 332, 333, 334, 7};
const char *const kAllowed[] = {"", "best-practices", "aes256, tls_rsa_with_aes_128_cbc_sha", "3DES,RC4,AES",
                                "TLS_AES_128_GCM_SHA256,TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "bogus"};


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    const uint32_t code = kCodes[(mode & 0x0f) % (sizeof kCodes / sizeof kCodes[0])];
    const char *allowed = kAllowed[(mode >> 4) % (sizeof kAllowed / sizeof kAllowed[0])];
    ++data;
    --size;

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

    const bool ok = e.processHandshakeMessage(tls::kHsClientHello, data, (uint32_t)size, ep, params, log) &&
                    e.svrReadClientHello(true, ep, 0, params, log) && e.svrChooseProtocolVersion(ep, params, log) &&
                    e.buildServerHello(settings, log);
    if (!ok)
        return 0;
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
    if (serverSuiteSkip(e.currentSuite(), rules))
        fuzzFail("suite does not fit the negotiated version, is weak under the default list, or is ECDHE "
                 "without a shared curve");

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
    return 0;
}
