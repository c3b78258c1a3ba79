// The engine's record layer between two engines over a loopback connection: application data
// cut into fragments and joined again under each protection, alerts and close_notify with what
// they do to the receiver, and the refusals that answer with an alert (bad MAC, short alert,
// SSL 2.0 hello, cut TLS 1.3 handshake, a handshake message where data was expected).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/OrvaneSocket.h"
#include "net/SocketParams.h"
#include "net/TcpListener.h"
#include "net/TlsEndpoint.h"
#include "net/_clsTcp.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSecurityParams.h"
#include "tls/TlsSuiteTable.h"
#include "tls/TlsTestUtil.h"

using namespace tlstest;
using namespace tls;

namespace {

enum : uint32_t { kIdleMs = 5000 };

struct Side {
    TlsProtocol e;
    TlsEndpoint ep;
    SocketParams params{nullptr};
    _ovLogger log;

    std::string text() { return testsupport::logText(log); }
    bool logged(const std::string &s) { return has(log, s); }

    // Reads records as the engine's callers do: inside the engine's lock, which the socket
    // wait leaves.
    bool readMessages(bool handshakeMode, TlsIncomingSummary &summary)
    {
        CritSecExitor lock(&e);
        return e.readIncomingMessages(handshakeMode, ep, kIdleMs, params, summary, log);
    }
};

// Two engines joined by a loopback TCP connection.
struct Link {
    Side a, b;
    bool ok = false;

    Link()
    {
        TcpListener listener;
        _clsTls settings;
        _ovLogger log;
        if (!listener.bindAndListen("127.0.0.1", 0, 4, log))
            return;
        OrvaneSocket *ca = a.ep.acquireSocket();
        ok = ca && ca->connectSocket(orvane::StringBuffer("127.0.0.1"), listener.port(), settings, a.params, log);
        if (ca)
            a.ep.releaseSocket();
        OrvaneSocket *sb = b.ep.acquireSocket();
        ok = ok && sb && listener.accept(*sb, 5000, b.params, log);
        if (sb)
            b.ep.releaseSocket();
    }

    // Keys a's writing set and b's reading set (and the reverse) for a suite at a version.
    bool protect(uint32_t suiteId, uint32_t minor)
    {
        for (Side *s : {&a, &b})
            s->e.setNegotiatedVersion(kMajorVersion, minor);
        if (suiteId == 0)
            return true;
        const TlsCipherSuite *suite = findTlsSuiteById(suiteId);
        if (!suite)
            return false;
        const uint32_t ivLen = minor == kMinorTls13 ? 12 : suite->fixedIvLen;
        const Bytes key(suite->keyLen, 0x5a), mac(suite->macLen, 0x6b), iv(ivLen, 0x7c);
        for (Side *s : {&a, &b}) {
            s->e.setCurrentSuite(*suite);
            TlsSecurityParams *in = TlsSecurityParams::createNew(), *out = TlsSecurityParams::createNew();
            if (!in || !out || !in->setKeys(*suite, true, key.data(), (uint32_t)key.size(), mac.data(),
                                            (uint32_t)mac.size(), iv.data(), (uint32_t)iv.size(), s->log) ||
                !out->setKeys(*suite, false, key.data(), (uint32_t)key.size(), mac.data(), (uint32_t)mac.size(),
                              iv.data(), (uint32_t)iv.size(), s->log))
                return false;
            s->e.installIncomingParams(in);
            s->e.installOutgoingParams(out);
        }
        return true;
    }

    // Raw bytes from a to b, past a's record layer.
    bool sendRaw(const Bytes &bytes)
    {
        DataBuffer d;
        d.append(bytes.data(), (uint32_t)bytes.size());
        uint32_t sent = 0;
        return a.ep.sendBytes(d, false, kIdleMs, sent, a.log, a.params);
    }

    // The alert b sent back, read by a in the clear: its description, or -1.
    int alertBack()
    {
        TlsIncomingSummary summary;
        a.e.installIncomingParams(TlsSecurityParams::createNew());
        if (!a.readMessages(false, summary) || !summary.fatalAlert)
            return -1;
        return (int)a.e.lastAlertDescription();
    }
};

bool receive(Side &s, DataBuffer &out)
{
    bool renegotiated = false;
    return s.e.receiveApplicationData(s.ep, out, kIdleMs, false, renegotiated, s.params, s.log);
}

}  // namespace

// 16,385 bytes leave as a 16,384-byte and a 1-byte record under every kind of protection and
// arrive whole and in order.
TEST(TlsRecordIo, ApplicationDataRoundTripsInFragments)
{
    const struct {
        uint32_t suite, minor;
    } cases[] = {{0, 3}, {0x1301, 4}, {0x1303, 4}, {0xc02f, 3}, {0xcca8, 3}, {0x002f, 1}, {0x003c, 3},
                 {0x000a, 2}, {0x0005, 1}};
    Bytes data(16385);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (unsigned char)(i * 7 + i / 251);
    for (const auto &c : cases) {
        Link link;
        ASSERT_TRUE(link.ok);
        ASSERT_TRUE(link.protect(c.suite, c.minor)) << c.suite;
        ASSERT_TRUE(link.a.e.sendApplicationData(data.data(), (uint32_t)data.size(), link.a.ep, kIdleMs,
                                                 link.a.params, link.a.log))
            << link.a.text();
        DataBuffer got;
        while (got.getSize() < data.size())
            ASSERT_TRUE(receive(link.b, got)) << c.suite << link.b.text();
        EXPECT_EQ(data, bytesOf(got)) << c.suite;
        // Two records moved each side's sequence number to 2.
        EXPECT_EQ(2, link.a.e.currentOutgoing()->m_sequence[7]) << c.suite;
        EXPECT_EQ(2, link.b.e.currentIncoming()->m_sequence[7]) << c.suite;
        EXPECT_FALSE(link.a.e.sendApplicationData(data.data(), 0, link.a.ep, kIdleMs, link.a.params, link.a.log));
    }
}

// A warning alert changes only the last alert; close_notify ends the data and every later read;
// a fatal alert closes both ends and drops the receiver's keys.
TEST(TlsRecordIo, AlertsAndCloseNotify)
{
    Link link;
    ASSERT_TRUE(link.ok);
    ASSERT_TRUE(link.protect(0xc02f, 3));
    const Bytes hello = hx("68656c6c6f");
    {
        CritSecExitor lock(&link.a.e);  // held by every caller of sendAlert
        ASSERT_TRUE(
            link.a.e.sendAlert(kAlertWarning, kAlertNoRenegotiation, link.a.ep, 0, link.a.params, link.a.log));
    }
    ASSERT_TRUE(link.a.e.sendApplicationData(hello.data(), 5, link.a.ep, kIdleMs, link.a.params, link.a.log));
    DataBuffer got;
    ASSERT_TRUE(receive(link.b, got)) << link.b.text();
    EXPECT_EQ(hello, bytesOf(got));
    EXPECT_EQ((uint32_t)kAlertNoRenegotiation, link.b.e.lastAlertDescription());
    EXPECT_EQ((uint32_t)kAlertWarning, link.b.e.lastAlertLevel());
    EXPECT_TRUE(link.b.logged("no renegotiation")) << link.b.text();

    ASSERT_TRUE(link.a.e.sendCloseNotify(link.a.ep, kIdleMs, link.a.params, link.a.log));
    got.clear();
    EXPECT_TRUE(receive(link.b, got));
    EXPECT_EQ(0u, got.getSize());
    EXPECT_TRUE(link.b.e.closeNotifyReceived());
    EXPECT_EQ(1, link.b.params.m_tlsCloseNotify);
    EXPECT_FALSE(receive(link.b, got));
    EXPECT_TRUE(link.b.logged("Already received close-notify.")) << link.b.text();
    EXPECT_EQ(1, link.b.params.m_connectionClosed);

    Link fatal;
    ASSERT_TRUE(fatal.ok);
    ASSERT_TRUE(fatal.protect(0x1301, 4));
    EXPECT_TRUE(fatal.a.e.sendFatalAlert(fatal.a.params, kAlertHandshakeFailure, fatal.a.ep, fatal.a.log));
    EXPECT_TRUE(fatal.a.logged("Closing connection after sending fatal TLS alert.")) << fatal.a.text();
    got.clear();
    EXPECT_FALSE(fatal.b.ep.isInvalidSocket());
    EXPECT_FALSE(receive(fatal.b, got));
    EXPECT_EQ((uint32_t)kAlertHandshakeFailure, fatal.b.e.lastAlertDescription());
    // The receiver closes its end (the sender closed first, so no closing line is logged).
    EXPECT_TRUE(fatal.b.ep.isInvalidSocket());
    EXPECT_FALSE(fatal.b.e.currentIncoming()->m_cipherActive);
    EXPECT_FALSE(fatal.b.e.currentOutgoing()->m_cipherActive);
}

// Each refusal of a received record answers with its alert, in the protection the receiver
// writes with (in the clear here, so the sender can read it).
TEST(TlsRecordIo, RefusalsAnswerWithTheirAlert)
{
    const struct {
        const char *what;
        uint32_t minor;
        bool handshakeMode;
        Bytes wire;
        int alert;
        uint32_t connectFail;
        const char *text;
    } cases[] = {
        {"short alert", 3, false, hx("1503030001 02"), kAlertDecodeError, 0, "Alert record shorter than two bytes."},
        {"ccs of two bytes", 3, true, hx("1403030002 0101"), kAlertUnexpectedMessage, 0,
         "Unexpected messages size when processing ChangeCipherSpec."},
        {"unknown type", 3, false, hx("1803030001 00"), kAlertUnexpectedMessage, 0, "Invalid TLS record type."},
        {"ssl 2.0 hello", 3, true, hx("802e0103 0100"), kAlertInsufficientSecurity, kFailSsl2Hello,
         "Cannot accept SSL 2.0 connections."},
        {"cut tls 1.3 handshake", 4, true, hx("1703030006 0b000001aa0f"), kAlertHandshakeFailure, kFailTls13,
         "Invalid wrapped handshake message."},
        {"long tls 1.3 handshake", 4, true, hx("1703030006 0b000009aaaa"), kAlertHandshakeFailure, kFailTls13,
         "Invalid wrapped handshake message.."},
        // Refused at the header: no body follows, and none is waited for.
        {"record over 16384 bytes", 3, true, hx("1603034001"), kAlertRecordOverflow, 0,
         "TLS record is longer than the protocol allows."},
        {"length with its top bit", 3, false, hx("1703038002"), kAlertRecordOverflow, 0,
         "TLS record is longer than the protocol allows."},
        {"finished where data was expected", 3, false, hx("1603030010 14000004 01020304 14000004 01020304"),
         kAlertUnexpectedMessage, 0, "Received unexpected handshake message when expecting application data.."},
    };
    for (const auto &c : cases) {
        Link link;
        ASSERT_TRUE(link.ok);
        ASSERT_TRUE(link.protect(0, c.minor));
        ASSERT_TRUE(link.sendRaw(c.wire)) << c.what;
        bool ok;
        if (c.handshakeMode) {
            TlsIncomingSummary summary;
            ok = link.b.readMessages(true, summary);
        } else {
            DataBuffer got;
            ok = receive(link.b, got);
        }
        EXPECT_FALSE(ok) << c.what;
        EXPECT_TRUE(link.b.logged(c.text)) << c.what << "\n" << link.b.text();
        EXPECT_EQ(c.connectFail, link.b.params.m_connectFailReason) << c.what;
        EXPECT_EQ(c.alert, link.alertBack()) << c.what;
    }
}

// A record whose MAC or tag does not check is answered with bad_record_mac and its plain text
// never reaches the reader.
TEST(TlsRecordIo, TamperedRecordGetsBadRecordMac)
{
    for (uint32_t suite : {0xc02fu, 0x002fu, 0x1302u}) {
        const uint32_t minor = suite == 0x1302 ? 4 : 3;
        Link link;
        ASSERT_TRUE(link.ok);
        ASSERT_TRUE(link.protect(suite, minor));
        const Bytes secret(40, 0x53);
        TlsSecurityParams *out = link.a.e.currentOutgoing();
        ASSERT_EQ(TlsRecordStatus::Ok, out->sealRecord(kContentApplicationData, 3, minor, secret.data(), 40,
                                                       link.a.log));
        Bytes wire = bytesOf(out->m_outputRecord);
        wire[wire.size() - 1] ^= 0x01;
        ASSERT_TRUE(link.sendRaw(wire));
        // b answers in its own protection: a reads it with a reading set keyed like b's writer.
        TlsSecurityParams *clear = TlsSecurityParams::createNew();
        link.b.e.installOutgoingParams(clear);
        DataBuffer got;
        EXPECT_FALSE(receive(link.b, got)) << suite;
        EXPECT_EQ(0u, got.getSize());
        EXPECT_EQ(kAlertBadRecordMac, link.alertBack()) << suite << link.b.text();
    }
}

// A HelloRequest on a client reading data starts a renegotiation: TLS 1.3 is turned off, the
// session is not reused, the caller learns it was tried, and the client handshake starts again.
TEST(TlsRecordIo, HelloRequestStartsRenegotiation)
{
    Link link;
    ASSERT_TRUE(link.ok);
    ASSERT_TRUE(link.protect(0, 3));
    link.b.params.m_resumeTlsSession = 1;
    ASSERT_TRUE(link.sendRaw(hx("1603030004 00000000")));
    DataBuffer got;
    bool renegotiated = false;
    // The peer never answers the new ClientHello: a short wait ends the renegotiation.
    EXPECT_FALSE(link.b.e.receiveApplicationData(link.b.ep, got, 200, false, renegotiated, link.b.params,
                                                 link.b.log));
    EXPECT_TRUE(renegotiated);
    EXPECT_FALSE(link.b.e.isTls13Allowed());
    EXPECT_EQ(0, link.b.params.m_resumeTlsSession);
    EXPECT_EQ(0, link.b.params.m_tlsRenegotiated);
    EXPECT_FALSE(link.b.e.isRenegotiating());
    EXPECT_TRUE(link.b.logged("Not re-using the session for re-negotiation...")) << link.b.text();
    EXPECT_TRUE(link.b.logged("clientHandshake2")) << link.b.text();
    EXPECT_EQ(uint32_t(kFailNoServerHello), link.b.params.m_connectFailReason);
}

namespace {

// Gives both engines of a link the same hellos and pre-master secret for a suite and version.
void shareHellos(Link &link, uint32_t suiteId, uint32_t minor, const Bytes &preMaster)
{
    for (Side *s : {&link.a, &link.b}) {
        s->e.setNegotiatedVersion(kMajorVersion, minor);
        s->e.setCurrentSuite(*findTlsSuiteById(suiteId));
        TlsClientHello *ch = TlsClientHello::createNew();
        TlsServerHello *sh = TlsServerHello::createNew();
        ch->m_major = kMajorVersion;
        ch->m_minor = kMinorTls12;
        ch->m_random.append(Bytes(32, 0xc1).data(), 32);
        sh->m_random.append(Bytes(32, 0x5e).data(), 32);
        s->e.holdClientHello(ch);
        s->e.holdServerHello(sh);
        s->e.setPreMasterSecret(preMaster.data(), (uint32_t)preMaster.size(), true);
        s->e.appendTranscript(Bytes(60, 0x01).data(), 60);
    }
}

}  // namespace

// Both ends derive the same master secret and key block; the client's writing keys are the
// server's reading keys and the reverse, so data crosses both ways once the pending sets are
// installed. Each side's Finished is what the other computes for it.
TEST(TlsRecordIo, KeyScheduleMethodsAgreeAcrossBothEnds)
{
    for (const auto &[suite, minor] : std::vector<std::pair<uint32_t, uint32_t>>{
             {0xc02f, 3}, {0x002f, 1}, {0xc028, 3}, {0x000a, 0}, {0xcca8, 3}}) {
        Link link;
        ASSERT_TRUE(link.ok);
        Bytes preMaster = hx("0303");
        preMaster.resize(48, 0x77);
        shareHellos(link, suite, minor, preMaster);
        for (Side *s : {&link.a, &link.b}) {
            ASSERT_TRUE(s->e.computeMasterSecret(s->log)) << s->text();
            EXPECT_EQ(48u, s->e.masterSecret().getSize());
            EXPECT_EQ(0u, s->e.preMasterSecret().getSize());
        }
        EXPECT_EQ(bytesOf(link.a.e.masterSecret()), bytesOf(link.b.e.masterSecret()));
        ASSERT_TRUE(link.a.e.deriveKeys(link.a.ep, link.a.params, true, link.a.log)) << link.a.text();
        ASSERT_TRUE(link.b.e.deriveKeys(link.b.ep, link.b.params, false, link.b.log)) << link.b.text();
        for (Side *s : {&link.a, &link.b}) {
            s->e.installIncomingParams(s->e.pendingIncoming());
            s->e.installOutgoingParams(s->e.pendingOutgoing());
        }
        const Bytes ping = hx("70696e67"), pong = hx("706f6e67");
        ASSERT_TRUE(link.a.e.sendApplicationData(ping.data(), 4, link.a.ep, kIdleMs, link.a.params, link.a.log));
        ASSERT_TRUE(link.b.e.sendApplicationData(pong.data(), 4, link.b.ep, kIdleMs, link.b.params, link.b.log));
        DataBuffer atB, atA;
        ASSERT_TRUE(receive(link.b, atB)) << suite << link.b.text();
        ASSERT_TRUE(receive(link.a, atA)) << suite << link.a.text();
        EXPECT_EQ(ping, bytesOf(atB)) << suite;
        EXPECT_EQ(pong, bytesOf(atA)) << suite;

        unsigned char mine[64], theirs[64];
        uint32_t n1 = 0, n2 = 0;
        ASSERT_TRUE(link.a.e.calcFinished(true, true, mine, n1, link.a.ep, link.a.params, link.a.log));
        ASSERT_TRUE(link.b.e.calcFinished(true, true, theirs, n2, link.b.ep, link.b.params, link.b.log));
        EXPECT_EQ(minor == 0 ? 36u : 12u, n1);
        EXPECT_EQ(Bytes(mine, mine + n1), Bytes(theirs, theirs + n2)) << suite;
        // The peer's Finished is checked over the transcript before it arrived.
        link.b.e.markBeforeFinished();
        link.b.e.appendTranscript(Bytes(16, 0x14).data(), 16);
        ASSERT_TRUE(link.b.e.calcFinished(true, false, theirs, n2, link.b.ep, link.b.params, link.b.log));
        EXPECT_EQ(Bytes(mine, mine + n1), Bytes(theirs, theirs + n2)) << suite;
        ASSERT_TRUE(link.b.e.calcFinished(true, true, theirs, n2, link.b.ep, link.b.params, link.b.log));
        EXPECT_NE(Bytes(mine, mine + n1), Bytes(theirs, theirs + n2)) << suite;
    }
}

// A pre-master secret whose version is not the ClientHello's is replaced (no alert, the
// handshake goes on to fail at Finished); a missing master secret ends key derivation and
// Finished with illegal_parameter.
TEST(TlsRecordIo, KeyScheduleRefusals)
{
    Link link;
    ASSERT_TRUE(link.ok);
    Bytes preMaster = hx("0301");
    preMaster.resize(48, 0x77);
    shareHellos(link, 0xc02f, 3, preMaster);
    link.a.e.setPreMasterSecret(preMaster.data(), (uint32_t)preMaster.size(), true);
    ASSERT_TRUE(link.a.e.computeMasterSecret(link.a.log));
    EXPECT_TRUE(link.a.logged("clientHello(3,3) != premaster(3,1)")) << link.a.text();
    EXPECT_TRUE(link.a.logged("Proceeding as described in section 7.4.7.1 of RFC 5256.")) << link.a.text();
    link.b.e.setPreMasterSecret(preMaster.data(), (uint32_t)preMaster.size(), false);
    ASSERT_TRUE(link.b.e.computeMasterSecret(link.b.log));
    EXPECT_NE(bytesOf(link.a.e.masterSecret()), bytesOf(link.b.e.masterSecret()));

    link.b.e.setMasterSecret(nullptr, 0);
    EXPECT_FALSE(link.b.e.deriveKeys(link.b.ep, link.b.params, false, link.b.log));
    EXPECT_TRUE(link.b.logged("Master secret not set.")) << link.b.text();
    link.b.e.installIncomingParams(TlsSecurityParams::createNew());
    EXPECT_EQ(kAlertIllegalParameter, link.alertBack());
    unsigned char out[64];
    uint32_t n = 0;
    EXPECT_FALSE(link.b.e.calcFinished(true, true, out, n, link.b.ep, link.b.params, link.b.log));
    EXPECT_TRUE(link.b.logged("Master secret is not ready.")) << link.b.text();

    // A server random of another length stops both the master secret and the key block.
    TlsServerHello *sh = TlsServerHello::createNew();
    sh->m_random.append(Bytes(31, 0x5e).data(), 31);
    link.b.e.holdServerHello(sh);
    link.b.e.setPreMasterSecret(preMaster.data(), (uint32_t)preMaster.size(), false);
    EXPECT_FALSE(link.b.e.computeMasterSecret(link.b.log));
    EXPECT_FALSE(link.b.e.deriveKeys(link.b.ep, link.b.params, false, link.b.log));
    for (const char *line : {"Server random is not 32 bytes.", "serverRandomSize",
                             "Failed to get server random data for computing master secret.",
                             "Failed to get server random data for deriving keys."})
        EXPECT_TRUE(link.b.logged(line)) << line << link.b.text();
}

// A peer that sends nothing: the read ends at the idle timeout and says how long it waited.
TEST(TlsRecordIo, QuietPeerTimesOut)
{
    Link link;
    ASSERT_TRUE(link.ok);
    ASSERT_TRUE(link.protect(0, 3));
    DataBuffer got;
    bool renegotiated = false;
    EXPECT_FALSE(link.b.e.receiveApplicationData(link.b.ep, got, 100, false, renegotiated, link.b.params,
                                                 link.b.log));
    EXPECT_TRUE(link.b.params.isTimedOut());
    EXPECT_TRUE(link.b.logged("Failed to receive more TLS application data.")) << link.b.text();
    EXPECT_TRUE(link.b.logged("elapsedMs")) << link.b.text();
}
