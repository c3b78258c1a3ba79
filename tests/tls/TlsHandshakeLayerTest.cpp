// The handshake-message layer of the engine: framing across record boundaries, the transcript
// and its recorded lengths, queueing and dequeueing by type, and the engine's reset rules.
#include <gtest/gtest.h>

#include <random>

#include "net/TlsEndpoint.h"
#include "net/_clsTcp.h"
#include "net/SocketParams.h"
#include "tls/TlsHandshakeLoop.h"
#include "tls/TlsHandshakeFramer.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSecurityParams.h"
#include "tls/TlsSessionInfo.h"
#include "tls/TlsTestUtil.h"

using namespace tlstest;

namespace {

// The messages of a TLS 1.2 server flight.
Bytes serverHelloBody() { return cat({hx("0303"), fill(32, 0x22), v8(fill(32, 3)), u16(0xc02f), u8(0)}); }

std::vector<Bytes> flight()
{
    return {
        hsMsg(tls::kHsServerHello, serverHelloBody()),
        hsMsg(tls::kHsCertificate, v24(v24(fill(900, 0x30)))),
        hsMsg(tls::kHsServerKeyExchange,
              cat({u8(3), u16(23), v8(fill(65, 4)), hx("0401"), v16(fill(256, 9))})),
        hsMsg(tls::kHsServerHelloDone, {}),
    };
}

// Feeds the bytes in pieces cut at the given points.
bool feedInPieces(TlsProtocol &e, const Bytes &all, const std::vector<size_t> &cuts, TlsEndpoint &ep,
                  SocketParams &params, _ovLogger &log)
{
    size_t from = 0;
    for (size_t at : cuts) {
        if (!e.processHandshakeRecord(all.data() + from, static_cast<uint32_t>(at - from), ep, params, log))
            return false;
        from = at;
    }
    return e.processHandshakeRecord(all.data() + from, static_cast<uint32_t>(all.size() - from), ep, params, log);
}

struct Engine {
    TlsProtocol e;
    TlsEndpoint ep;
    SocketParams params{nullptr};
    _ovLogger log;

    // A ServerHello must answer a hello of ours: this one offered the given suites.
    explicit Engine(std::initializer_list<uint16_t> offered = {0xc02f})
    {
        TlsClientHello *ch = TlsClientHello::createNew();
        for (uint16_t id : offered)
            ch->m_cipherSuites.appendUint16BE(id);
        e.holdClientHello(ch);
    }
};

}  // namespace

TEST(TlsHandshakeFramer, WholeMessagesFromAnySplit)
{
    const std::vector<Bytes> msgs = flight();
    Bytes all;
    for (const Bytes &m : msgs)
        all.insert(all.end(), m.begin(), m.end());
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        TlsHandshakeFramer f;
        std::vector<Bytes> got;
        for (size_t pos = 0; pos < all.size();) {
            const size_t n = std::min<size_t>(all.size() - pos, 1 + rng() % (seed < 10 ? 3 : 700));
            ASSERT_TRUE(f.feed(all.data() + pos, static_cast<uint32_t>(n)));
            pos += n;
            TlsHsFrame fr;
            TlsHsStatus st;
            while ((st = f.next(fr)) == TlsHsStatus::Ok) {
                got.emplace_back(fr.message.begin(), fr.message.end());
                EXPECT_EQ(fr.body.size() + 4, fr.message.size());
                EXPECT_EQ(fr.type, fr.message[0]);
            }
            ASSERT_EQ(st, TlsHsStatus::NeedMore);
        }
        EXPECT_EQ(got, msgs);
        EXPECT_EQ(f.pendingBytes(), 0u);
    }
}

TEST(TlsHandshakeFramer, RefusesOversizedLengthBeforeBuffering)
{
    TlsHandshakeFramer f;
    const Bytes head = cat({u8(11), u24(TlsHandshakeFramer::kMaxMessageLength + 1)});
    ASSERT_TRUE(f.feed(head.data(), static_cast<uint32_t>(head.size())));
    TlsHsFrame fr;
    EXPECT_EQ(f.next(fr), TlsHsStatus::MessageTooLong);
    f.reset();
    EXPECT_EQ(f.pendingBytes(), 0u);
    const Bytes atLimit = cat({u8(11), u24(TlsHandshakeFramer::kMaxMessageLength)});
    ASSERT_TRUE(f.feed(atLimit.data(), static_cast<uint32_t>(atLimit.size())));
    EXPECT_EQ(f.next(fr), TlsHsStatus::NeedMore);
}

TEST(TlsHandshakeLayer, RecordsSplitAnywhereGiveTheSameQueueAndTranscript)
{
    const std::vector<Bytes> msgs = flight();
    Bytes all;
    for (const Bytes &m : msgs)
        all.insert(all.end(), m.begin(), m.end());
    const size_t shEnd = msgs[0].size();
    struct Case {
        const char *name;
        std::vector<size_t> cuts;
    } cases[] = {
        {"one record", {}},
        {"a message over three records", {shEnd + 300, shEnd + 600}},
        {"a record ending inside a header", {shEnd + 2}},
        {"a record ending right after a header", {shEnd + 4}},
        {"every byte apart", {}},
    };
    for (size_t i = 1; i < all.size(); ++i)
        cases[4].cuts.push_back(i);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Engine g;
        g.e.setNegotiatedVersion(0, 3);  // the minor the parsers read; the ServerHello sets both
        ASSERT_TRUE(feedInPieces(g.e, all, c.cuts, g.ep, g.params, g.log)) << testsupport::logText(g.log);
        EXPECT_EQ(bytesOf(g.e.transcript()), all);
        EXPECT_EQ(g.e.lenBeforeServerHello(), 0u);
        // The ServerKeyExchange parse took the ServerHello off the queue to learn the suite.
        EXPECT_EQ(g.e.queuedMessageCount(), 3u);
        ASSERT_NE(g.e.serverHello(), nullptr);
        EXPECT_EQ(g.e.serverHello()->m_cipherSuite, 0xc02fu);
        EXPECT_EQ(g.e.negotiatedMajor(), 3u);
        EXPECT_STREQ(g.e.currentSuite().name, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256");
        EXPECT_EQ(g.e.peekHandshakeMessageType(), tls::kHsCertificate);
        // The wrong type leaves the head where it is.
        EXPECT_EQ(g.e.dequeueServerHello(g.log), nullptr);
        EXPECT_EQ(g.e.dequeueFinished(g.log), nullptr);
        TlsCertificates *certs = g.e.dequeueCertificate(g.log);
        ASSERT_NE(certs, nullptr);
        EXPECT_EQ(certs->certDerAt(0)->getSize(), 900u);
        certs->decRefCount();
        TlsHandshakeMessage *ske = g.e.dequeueAnyMessage(g.log);
        ASSERT_NE(ske, nullptr);
        EXPECT_EQ(ske->m_type, tls::kHsServerKeyExchange);
        ske->decRefCount();
        EXPECT_EQ(g.e.peekHandshakeMessageType(), tls::kHsServerHelloDone);
        g.e.clearHandshakeQueue();
        EXPECT_EQ(g.e.peekHandshakeMessageType(), -1);
    }
}

TEST(TlsHandshakeLayer, TranscriptRules)
{
    Engine g;
    g.e.setNegotiatedVersion(3, 3);
    const Bytes helloRequest = hsMsg(tls::kHsHelloRequest, {});
    const Bytes ticket = hsMsg(tls::kHsNewSessionTicket, cat({u16(4), fill(6, 1)}));
    const Bytes fin = hsMsg(tls::kHsFinished, fill(12, 0xf0));
    const Bytes record = cat({helloRequest, ticket, fin});
    ASSERT_TRUE(g.e.processHandshakeRecord(record.data(), static_cast<uint32_t>(record.size()), g.ep, g.params, g.log));
    // The HelloRequest is queued but never hashed; the ticket is hashed but not queued.
    EXPECT_EQ(bytesOf(g.e.transcript()), cat({ticket, fin}));
    EXPECT_EQ(g.e.lenBeforeFinished(), ticket.size());
    ASSERT_EQ(g.e.queuedMessageCount(), 2u);
    EXPECT_EQ(g.e.peekHandshakeMessageType(), tls::kHsHelloRequest);
    TlsHandshakeMessage *hr = g.e.dequeueAnyMessage(g.log);
    hr->decRefCount();
    TlsFinished *f = g.e.dequeueFinished(g.log);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_verifyDataLen, 12u);
    f->decRefCount();

    struct Bad {
        const char *name;
        Bytes record;
        const char *text;
    } bad[] = {
        {"Finished of 65 bytes", hsMsg(tls::kHsFinished, fill(65, 1)), "Finished message data is too long"},
        {"empty Certificate", hsMsg(tls::kHsCertificate, {}), "Empty handshake message."},
        {"ticket shorter than it says", hsMsg(tls::kHsNewSessionTicket, cat({u16(9), fill(3, 1)})),
         "Incomplete NewSessionTicket handshake message."},
        {"unknown type", hsMsg(99, fill(3, 1)), nullptr},
        {"ServerHello too short", hsMsg(tls::kHsServerHello, fill(34, 1)), "ServerHello too short (2)."},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        Engine h;
        h.e.setNegotiatedVersion(3, 3);
        EXPECT_FALSE(h.e.processHandshakeRecord(b.record.data(), static_cast<uint32_t>(b.record.size()), h.ep,
                                                h.params, h.log));
        if (b.text) {
            EXPECT_TRUE(has(h.log, b.text)) << testsupport::logText(h.log);
        }
        EXPECT_EQ(h.e.queuedMessageCount(), 0u);
    }

    // A CertificateStatus of another type stays queued.
    Engine s;
    const Bytes status = hsMsg(tls::kHsCertificateStatus, cat({u8(2), v24(fill(4, 0))}));
    EXPECT_TRUE(s.e.processHandshakeRecord(status.data(), static_cast<uint32_t>(status.size()), s.ep, s.params, s.log));
    EXPECT_TRUE(has(s.log, "Unrecognized CerticateStatusType"));
    EXPECT_EQ(s.e.peekHandshakeMessageType(), tls::kHsCertificateStatus);
}

// A ServerHello whose suite we do not know, or did not offer, is refused with illegal_parameter
// and never queued: nothing after it reads under that suite.
TEST(TlsHandshakeLayer, SuiteNotOfferedIsRefused)
{
    const struct {
        uint16_t suite;
        const char *logged;
    } cases[] = {{0x1305, "Did not find cipher suite!"},
                 {0x0005, "The server chose a cipher suite the client did not offer."},
                 {0x00ff, "Did not find cipher suite!"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.suite);
        Engine g({0xc02f, 0x00ff, 0x1301});
        g.log.m_verbose = true;
        const Bytes msg = hsMsg(tls::kHsServerHello, cat({hx("0303"), fill(32, 1), v8({}), u16(c.suite), u8(0)}));
        EXPECT_FALSE(g.e.processHandshakeRecord(msg.data(), static_cast<uint32_t>(msg.size()), g.ep, g.params, g.log));
        EXPECT_TRUE(has(g.log, c.logged)) << testsupport::logText(g.log);
        EXPECT_TRUE(has(g.log, "descrip: illegal parameter")) << testsupport::logText(g.log);
        EXPECT_EQ(g.e.peekHandshakeMessageType(), -1);
        EXPECT_EQ(g.e.currentSuite().id, 0u);
    }
    // Without a hello of ours there is nothing a ServerHello can answer.
    TlsProtocol bare;
    TlsEndpoint ep;
    SocketParams params(nullptr);
    _ovLogger log;
    const Bytes msg = hsMsg(tls::kHsServerHello, serverHelloBody());
    EXPECT_FALSE(bare.processHandshakeRecord(msg.data(), static_cast<uint32_t>(msg.size()), ep, params, log));
}

TEST(TlsHandshakeLayer, CertificateMessageBuilder)
{
    DataBuffer a, b, c;
    a.append("AAAA", 4);
    b.append("BBBBBB", 6);
    c.append("C", 1);
    const std::vector<const DataBuffer *> chain = {&a, &b, &c};
    struct Case {
        const char *name;
        const std::vector<const DataBuffer *> *chain;
        const char *options;
        Bytes want;
    } cases[] = {
        {"three certificates", &chain, "",
         hsMsg(11, v24(cat({v24(bytesOf(a)), v24(bytesOf(b)), v24(bytesOf(c))})))},
        {"NoTlsClientCertChain sends the first only", &chain, "NoTlsClientCertChain", hsMsg(11, v24(v24(bytesOf(a))))},
        {"the option is case-sensitive", &chain, "notlsclientcertchain",
         hsMsg(11, v24(cat({v24(bytesOf(a)), v24(bytesOf(b)), v24(bytesOf(c))})))},
        {"no chain", nullptr, "", hsMsg(11, v24({}))},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        TlsProtocol e;
        _ovLogger log;
        log.m_options.setString(k.options);
        DataBuffer out;
        ASSERT_TRUE(e.buildCertificatesMessage(k.chain, out, log));
        EXPECT_EQ(bytesOf(out), k.want);
    }
}

TEST(TlsEngine, ResetRules)
{
    struct Case {
        const char *options;
        bool allowedAfter;
    } cases[] = {
        {"EnableTls13", true},
        {"DisableTls13", false},
        {"disabletls13,enabletls13", true},  // Enable wins, in any case
        {"", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        TlsProtocol e;
        _ovLogger log;
        log.m_options.setString(c.options);
        e.resetState(true, false, log);
        EXPECT_EQ(e.isTls13Allowed(), c.allowedAfter);
        EXPECT_EQ(e.isTls13Disabled(), !c.allowedAfter);
    }

    TlsProtocol e;
    LogNull quiet;
    ASSERT_NE(e.currentOutgoing(), nullptr);
    EXPECT_EQ(e.currentOutgoing()->m_suite.cipher, tls::kCipherPassThrough);
    EXPECT_FALSE(e.currentOutgoing()->m_cipherActive);
    e.setMinRsaKeySize(2048);
    e.setNegotiatedVersion(3, 3);
    e.setPreMasterSecret(reinterpret_cast<const unsigned char *>("secret"), 6, false);
    // The verify data a renegotiation presents, kept at the end of a handshake.
    TlsServerHello *sh = TlsServerHello::createNew();
    sh->m_renegotiationInfo = true;
    e.holdServerHello(sh);
    TlsFinished *fin = TlsFinished::createNew();
    ASSERT_TRUE(fin->setVerifyData(reinterpret_cast<const unsigned char *>("verify"), 6));
    e.holdFinished(true, fin);
    e.saveSecureRenegInfo(true, quiet);
    EXPECT_TRUE(e.secureRenegotiation());
    e.resetState(false, false, quiet);
    EXPECT_EQ(e.currentIncoming(), nullptr);
    EXPECT_EQ(e.pendingOutgoing(), nullptr);
    EXPECT_EQ(e.preMasterSecret().getSize(), 0u);
    EXPECT_EQ(e.serverHello(), nullptr);
    // Survivors of a reset.
    EXPECT_EQ(e.minRsaKeySize(), 2048u);
    EXPECT_STREQ(e.versionName(), "TLS 1.2");
    EXPECT_EQ(e.savedClientVerifyData().getSize(), 6u);
    ASSERT_TRUE(e.ensureSecurityParams(quiet));
    EXPECT_NE(e.currentIncoming(), nullptr);
    EXPECT_NE(e.pendingIncoming(), nullptr);
    EXPECT_TRUE(e.currentIncoming()->checkValueOk());

    // Installing makes the pending set current with sequence 0 and a fresh pending one.
    TlsSecurityParams *pending = e.pendingOutgoing();
    pending->m_sequence[7] = 9;
    e.installOutgoingParams(pending);
    EXPECT_EQ(e.currentOutgoing(), pending);
    EXPECT_EQ(pending->m_sequence[7], 0);
    EXPECT_NE(e.pendingOutgoing(), pending);
    ASSERT_NE(e.pendingOutgoing(), nullptr);

    ASSERT_TRUE(e.ensureTlsSettings());
    EXPECT_EQ(e.tlsSettings()->m_minAcceptableRsaSize, 2048u);
}

TEST(TlsEngine, SequenceNumberCarries)
{
    TlsSecurityParams *p = TlsSecurityParams::createNew();
    for (int i = 1; i < 8; ++i)
        p->m_sequence[i] = 0xff;
    p->incrementSequence();
    EXPECT_EQ(Bytes(p->m_sequence, p->m_sequence + 8), hx("0100000000000000"));
    p->incrementSequence();
    EXPECT_EQ(Bytes(p->m_sequence, p->m_sequence + 8), hx("0100000000000001"));
    delete p;
}

TEST(TlsEngine, VersionNames)
{
    TlsProtocol e;
    const char *names[] = {"SSL 3.0", "TLS 1.0", "TLS 1.1", "TLS 1.2", "TLS 1.3", "NONE"};
    for (uint32_t minor = 0; minor < 6; ++minor) {
        e.setNegotiatedVersion(3, minor);
        EXPECT_STREQ(e.versionName(), names[minor]);
    }
    e.setNegotiatedVersion(2, 0);
    EXPECT_STREQ(e.versionName(), "NONE");
}

TEST(TlsEngine, SessionInfoCopy)
{
    Engine g;
    g.e.setMasterSecret(fill(48, 0x4d).data(), 48);
    TlsSessionInfo info;
    info.m_sessionId.append("old", 3);
    // Before any ServerHello: false, yet the master secret is copied.
    EXPECT_FALSE(g.e.getSslSessionInfo(info));
    EXPECT_EQ(info.m_masterSecret.getSize(), 48u);
    EXPECT_EQ(info.m_sessionId.getSize(), 0u);
    EXPECT_FALSE(info.containsValidInfo());

    const Bytes msgs = cat({hsMsg(tls::kHsServerHello, serverHelloBody()), hsMsg(11, v24(v24(fill(10, 0x30))))});
    g.e.setNegotiatedVersion(3, 3);
    ASSERT_TRUE(g.e.processHandshakeRecord(msgs.data(), static_cast<uint32_t>(msgs.size()), g.ep, g.params, g.log));
    g.e.holdServerHello(g.e.dequeueServerHello(g.log));
    g.e.holdServerCerts(g.e.dequeueCertificate(g.log));
    ASSERT_TRUE(g.e.getSslSessionInfo(info));
    EXPECT_EQ(bytesOf(info.m_sessionId), fill(32, 3));
    EXPECT_TRUE(info.containsValidInfo());
    ASSERT_EQ(info.serverCerts(), g.e.serverCerts());
    // The session keeps its own reference after the engine lets go.
    g.e.releaseHandshakeMessages();
    EXPECT_EQ(info.serverCerts()->numCerts(), 1u);
    info.clearSessionInfo();
    EXPECT_EQ(info.serverCerts(), nullptr);
}

namespace {

// A machine whose steps are given in advance; records what it was handed.
class ScriptedMachine : public TlsHandshakeMachine {
public:
    std::vector<TlsHandshakeStep> steps;
    std::vector<int> seen;  // message types handed in (-1: a ChangeCipherSpec)
    TlsHandshakeStep start(TlsProtocol &, LogBase &) override { return next(); }
    TlsHandshakeStep onMessage(TlsProtocol &, TlsHandshakeMessage *msg, LogBase &) override
    {
        seen.push_back(msg ? static_cast<int>(msg->m_type) : -1);
        if (msg)
            msg->decRefCount();
        return next();
    }

private:
    TlsHandshakeStep next()
    {
        if (m_i >= steps.size())
            return TlsHandshakeStep::fail("script ran out", kNoAlert, 1);
        return std::move(steps[m_i++]);
    }
    size_t m_i = 0;
};

enum : uint32_t { kLoopIdleMs = 1000 };

// Runs the loop as the engine's handshake entry points do: inside the engine's lock, which
// the socket waits leave.
bool runLoop(Engine &g, TlsHandshakeMachine &m)
{
    CritSecExitor lock(&g.e);
    return runHandshakeLoop(g.e, m, g.ep, kLoopIdleMs, g.params, g.log);
}

}  // namespace

TEST(TlsHandshakeLoop, StepsDecideCodesAndEnds)
{
    {
        // Messages already queued are handed in order; Done ends the loop.
        Engine g;
        const Bytes msgs = cat({hsMsg(tls::kHsHelloRequest, {}), hsMsg(tls::kHsServerHelloDone, {})});
        ASSERT_TRUE(g.e.processHandshakeRecord(msgs.data(), static_cast<uint32_t>(msgs.size()), g.ep, g.params, g.log));
        ScriptedMachine m;
        m.steps.push_back(TlsHandshakeStep::read(TlsHandshakeStep::Next::ReadMessage, 103));
        m.steps.push_back(TlsHandshakeStep::read(TlsHandshakeStep::Next::ReadMessage, 109));
        m.steps.push_back(TlsHandshakeStep::done());
        EXPECT_TRUE(runLoop(g, m));
        EXPECT_EQ(m.seen, (std::vector<int>{tls::kHsHelloRequest, tls::kHsServerHelloDone}));
        EXPECT_EQ(g.params.m_connectFailReason, 0u);
    }
    {
        // A failed read sets the step's read code; a code already set is kept.
        Engine g;
        ScriptedMachine m;
        m.steps.push_back(TlsHandshakeStep::read(TlsHandshakeStep::Next::ReadMessage, 103));
        EXPECT_FALSE(runLoop(g, m));
        EXPECT_EQ(g.params.m_connectFailReason, 103u);
        Engine h;
        h.params.m_connectFailReason = 127;
        ScriptedMachine m2;
        m2.steps.push_back(TlsHandshakeStep::read(TlsHandshakeStep::Next::ReadMessage, 103));
        EXPECT_FALSE(runLoop(h, m2));
        EXPECT_EQ(h.params.m_connectFailReason, 127u);
    }
    {
        // A failed send stops before the read; a Fail step logs, alerts and sets its code.
        Engine g;
        ScriptedMachine m;
        DataBuffer hello;
        hello.append("\x01\x00\x00\x00", 4);
        TlsHandshakeStep s = TlsHandshakeStep::read(TlsHandshakeStep::Next::ReadMessage, 103);
        s.send(hello, 101);
        m.steps.push_back(std::move(s));
        EXPECT_FALSE(runLoop(g, m));
        EXPECT_EQ(g.params.m_connectFailReason, 101u);
        EXPECT_TRUE(m.seen.empty());
        Engine h;
        ScriptedMachine m2;
        m2.steps.push_back(TlsHandshakeStep::fail("Server chose a higher version of SSL/TLS than what we want",
                                                  tls::kAlertHandshakeFailure, 107));
        EXPECT_FALSE(runLoop(h, m2));
        EXPECT_EQ(h.params.m_connectFailReason, 107u);
        EXPECT_TRUE(has(h.log, "Server chose a higher version of SSL/TLS than what we want"));
    }
    {
        // Installing sets make the pending ones current.
        Engine g;
        ScriptedMachine m;
        TlsSecurityParams *out = g.e.pendingOutgoing(), *in = g.e.pendingIncoming();
        TlsHandshakeStep s = TlsHandshakeStep::done();
        s.then(TlsFlightAction::Kind::InstallOutgoing).then(TlsFlightAction::Kind::InstallIncoming);
        m.steps.push_back(std::move(s));
        EXPECT_TRUE(runLoop(g, m));
        EXPECT_EQ(g.e.currentOutgoing(), out);
        EXPECT_EQ(g.e.currentIncoming(), in);
    }
}
