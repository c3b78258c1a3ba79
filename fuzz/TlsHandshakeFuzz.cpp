// libFuzzer target for the handshake-message layer. The first byte selects what reads the rest:
// one message parser (with the version and key exchange the second byte picks), or the engine's
// handshake-record path fed in the splits the input's tail gives. Every read stays inside the
// input; a parsed message's fields fit what was read; a refused hello has an alert to answer
// with; the framer's output does not depend on how the bytes were split.
// Built by the ORVANE_FUZZ option as fuzz_TlsHandshake; run with -max_len=4096.
#include <cstdint>
#include <vector>

#include "FuzzCheck.h"
#include "foundation/ByteCursor.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "net/TlsEndpoint.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeFramer.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsProtocol.h"

namespace {

const uint32_t kKx[] = {tls::kKxRsa, tls::kKxDheRsa, tls::kKxEcdheRsa, tls::kKxEcdheEcdsa, tls::kKxTls13,
                        tls::kKxDheDss};

template <class T>
struct Ref {
    T *p = T::createNew();
    ~Ref() { p->decRefCount(); }
};

void parseOne(uint8_t which, uint8_t mode, const uint8_t *data, size_t size)
{
    LogNull log;
    log.m_verbose = (mode & 0x80) != 0;
    log.m_extraDetail = (mode & 0x40) != 0;
    TlsParseContext ctx;
    ctx.minor = mode & 7;
    ctx.keyExchange = kKx[(mode >> 3) % 6];
    ctx.tls13Allowed = (mode & 0x20) != 0;
    orvane::StringBuffer path("tls");
    ctx.jsonPath = &path;
    const ByteCursor c(data, size);
    switch (which % 9) {
    case 0: {
        Ref<TlsClientHello> m;
        const TlsHsStatus st = m.p->parse(c, log);
        if (st == TlsHsStatus::Ok &&
            (m.p->m_random.getSize() != 32 || m.p->m_sessionId.getSize() > 32 || m.p->m_cipherSuites.getSize() % 2 ||
             m.p->m_supportedVersions.size() * 2 > size))
            fuzzFail("ClientHello fields");
        if (st != TlsHsStatus::Ok && tlsHsStatusAlert(st) == kNoAlert)
            fuzzFail("a refused ClientHello without an alert");
        break;
    }
    case 1: {
        Ref<TlsServerHello> m;
        const TlsHsStatus st = m.p->parse(c, ctx, log);
        if (st == TlsHsStatus::Ok &&
            (m.p->m_random.getSize() != 32 || m.p->m_sessionId.getSize() > 32 || m.p->m_keyShareData.getSize() > size))
            fuzzFail("ServerHello fields");
        if (st != TlsHsStatus::Ok && tlsHsStatusAlert(st) == kNoAlert)
            fuzzFail("a refused ServerHello without an alert");
        break;
    }
    case 2: {
        Ref<TlsCertificates> m;
        const TlsHsStatus st = m.p->parse(c, ctx, log);
        size_t total = 0;
        for (uint32_t i = 0; i < m.p->numCerts(); ++i)
            total += m.p->certDerAt(i)->getSize() + 3;
        if (total > size)
            fuzzFail("certificates larger than the message");
        (void)st;
        break;
    }
    case 3: {
        Ref<TlsServerKeyExchange> m;
        if (m.p->parse(c, ctx, log) == TlsHsStatus::Ok &&
            (m.p->m_params.getSize() + m.p->m_signature.getSize() > size || m.p->m_ecPointLength > 255))
            fuzzFail("ServerKeyExchange fields");
        break;
    }
    case 4: {
        Ref<TlsCertificateRequest> m;
        (void)m.p->parse(c, ctx, log);
        if (m.p->m_numCertTypes > TlsCertificateRequest::kMaxCertTypes ||
            m.p->m_numSigAlgs > TlsCertificateRequest::kMaxSigAlgs || m.p->m_contextLength > 255)
            fuzzFail("CertificateRequest counts");
        break;
    }
    case 5: {
        Ref<TlsCertificateVerify> m;
        if (m.p->parse(c, ctx, log) == TlsHsStatus::Ok && m.p->m_signature.getSize() > size)
            fuzzFail("CertificateVerify signature");
        break;
    }
    case 6: {
        Ref<TlsClientKeyExchange> m;
        if (m.p->parse(c, ctx, log) == TlsHsStatus::Ok && m.p->m_exchangeKeys.getSize() > size)
            fuzzFail("ClientKeyExchange keys");
        break;
    }
    case 7: {
        Ref<TlsFinished> m;
        if (m.p->parse(c, log) == TlsHsStatus::Ok && (m.p->m_verifyDataLen != size || size > 64))
            fuzzFail("Finished length");
        break;
    }
    default: {
        uint32_t statusType = 0;
        (void)checkNewSessionTicket(c);
        (void)checkEncryptedExtensions(c);
        (void)checkCertificateStatus(c, statusType);
        break;
    }
    }
}

struct Frame {
    uint8_t type;
    std::vector<uint8_t> message;
    bool operator==(const Frame &) const = default;
};

// Frames of the bytes fed in pieces: every piece length comes from the cut list in turn.
TlsHsStatus frameAll(const uint8_t *data, size_t size, const std::vector<size_t> &pieces, std::vector<Frame> &out)
{
    TlsHandshakeFramer f;
    size_t pos = 0, k = 0;
    TlsHsStatus st = TlsHsStatus::NeedMore;
    while (pos < size) {
        size_t n = pieces.empty() ? size : pieces[k++ % pieces.size()];
        if (n > size - pos)
            n = size - pos;
        if (!f.feed(data + pos, static_cast<uint32_t>(n)))
            return TlsHsStatus::NoMemory;
        pos += n;
        TlsHsFrame fr;
        while ((st = f.next(fr)) == TlsHsStatus::Ok) {
            if (fr.body.size() + 4 != fr.message.size() || fr.message[0] != fr.type)
                fuzzFail("frame shape");
            out.push_back({fr.type, {fr.message.begin(), fr.message.end()}});
        }
        if (st != TlsHsStatus::NeedMore)
            return st;
    }
    return st;
}

void frameAndProcess(uint8_t mode, const uint8_t *data, size_t size)
{
    // Cut lengths 1..16 from the first bytes (as many as the mode says), then the messages.
    const size_t nCuts = mode & 7;
    if (size < nCuts)
        return;
    std::vector<size_t> pieces;
    for (size_t i = 0; i < nCuts; ++i)
        pieces.push_back(1 + data[i] % 16);
    data += nCuts;
    size -= nCuts;

    std::vector<Frame> whole, split;
    const TlsHsStatus a = frameAll(data, size, {}, whole);
    const TlsHsStatus b = frameAll(data, size, pieces, split);
    if (a != b || whole != split)
        fuzzFail("framing depends on the split");

    TlsProtocol e;
    TlsEndpoint ep;
    SocketParams params(nullptr);
    LogNull log;
    e.setNegotiatedVersion(0, (mode >> 3) & 7);
    e.setTls13Enabled((mode & 0x40) != 0);
    size_t pos = 0, k = 0;
    while (pos < size) {
        size_t n = pieces.empty() ? size : pieces[k++ % pieces.size()];
        if (n > size - pos)
            n = size - pos;
        if (!e.processHandshakeRecord(data + pos, static_cast<uint32_t>(n), ep, params, log))
            break;
        pos += n;
    }
    if (e.transcript().getSize() > size)
        fuzzFail("transcript longer than the input");
    while (TlsHandshakeMessage *m = e.dequeueAnyMessage(log))
        m->decRefCount();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 1u << 16)
        return 0;
    const uint8_t which = data[0];
    const uint8_t mode = data[1];
    if (which >= 0xf0)
        frameAndProcess(mode, data + 2, size - 2);
    else
        parseOne(which, mode, data + 2, size - 2);
    return 0;
}
