// libFuzzer target for the server's reading of a client's Certificate message and the
// CertificateVerify after it. The first byte picks the version and whether the server has an
// acceptable CA name; the next two bytes split the rest into the Certificate body and the
// CertificateVerify body. Properties: no list of outside certificates is accepted against a CA
// name (no fuzzed root can be a trusted one), a list is accepted without CA names only when it
// is empty, ordering a list only permutes it, and no CertificateVerify is accepted without a
// client certificate.
// Built by the ORVANE_FUZZ option as fuzz_ClientCertificate; run with -max_len=8192.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "net/TlsEndpoint.h"
#include "net/_clsTcp.h"
#include "tls/TlsCertValidation.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSuiteTable.h"

namespace {

std::vector<std::string> ders(TlsCertificates &list)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.numCerts(); ++i) {
        const DataBuffer *d = list.certDerAt(i);
        out.emplace_back(d ? std::string((const char *)d->getData(), d->getSize()) : std::string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t mode = data[0];
    const size_t split = std::min<size_t>((size_t)data[1] << 8 | data[2], size - 3);
    const uint8_t *cert = data + 3;
    const uint8_t *verify = cert + split;
    const size_t verifyLen = size - 3 - split;
    const uint32_t minor = (mode & 3) == 0 ? 1 : (mode & 3);  // TLS 1.0 .. 1.2
    const bool withCa = (mode & 4) != 0;

    LogNull log;
    log.m_verbose = (mode & 0x80) != 0;
    TlsProtocol e;
    TlsEndpoint ep;
    SocketParams params(nullptr);
    _clsTls settings;
    e.ensureSecurityParams(log);
    e.setNegotiatedVersion(3, minor);
    e.setCurrentSuite(*findTlsSuiteByName("TLS_RSA_WITH_AES_128_CBC_SHA"));
    if (withCa)
        e.addAcceptableClientCaDn("CN=Fuzz Client CA");

    TlsCertificates *probe = TlsCertificates::createNew();
    TlsParseContext ctx;
    ctx.minor = minor;
    if (probe->parse(ByteCursor(cert, split), ctx, log) == TlsHsStatus::Ok) {
        const std::vector<std::string> before = ders(*probe);
        orderCertificateChain(*probe, log);
        if (ders(*probe) != before)
            fuzzFail("ordering changed the set of certificates");
    }
    probe->decRefCount();

    e.appendTranscript(cert, (uint32_t)split);
    if (!e.processHandshakeMessage(tls::kHsCertificate, cert, (uint32_t)split, ep, params, log))
        return 0;
    const bool accepted = e.svrProcessCertificate(ep, settings, params, log);
    const uint32_t received = e.clientCerts() ? e.clientCerts()->numCerts() : 0;
    if (accepted && withCa)
        fuzzFail("an outside certificate list was accepted against a CA name");
    if (accepted && received != 0)
        fuzzFail("a certificate was accepted without CA names to check it against");
    // The signature check runs on whatever list was received, accepted or not: its key is the
    // fuzzer's too, so only a missing certificate rules out success.
    std::vector<uint8_t> msg{tls::kHsCertificateVerify, (uint8_t)(verifyLen >> 16), (uint8_t)(verifyLen >> 8),
                             (uint8_t)verifyLen};
    msg.insert(msg.end(), verify, verify + verifyLen);
    if (!e.processHandshakeRecord(msg.data(), (uint32_t)msg.size(), ep, params, log))
        return 0;
    if (e.svrProcessCertificateVerify(ep, params, log) && received == 0)
        fuzzFail("a CertificateVerify was accepted without a client certificate");
    return 0;
}
