// Alerts and ChangeCipherSpec as received and logged, the alert timeout, and the
// renegotiation_info checks of both sides against the kept verify data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "support/TestSupport.h"
#include "tls/TlsAlert.h"
#include "tls/TlsConstants.h"

using namespace tls;
using S = TlsRecordStatus;

namespace {

std::string alertLog(uint32_t level, uint32_t description, bool verbose)
{
    _ovLogger log;
    log.m_verbose = verbose;
    logTlsAlert(level, description, log);
    return testsupport::logText(log);
}

}  // namespace

// Known descriptions are logged by name, levels 1 and 2 by word, anything else as its number;
// a close_notify only on a verbose log.
TEST(TlsAlert, LoggedByNameOrNumber)
{
    const struct {
        uint32_t level, description;
        const char *levelText, *descripText;
    } cases[] = {
        {1, 20, "warning", "bad record mac"},
        {2, 48, "fatal", "unknown certificate authority"},
        {2, 112, "fatal", "SNI unrecognized name"},
        {1, 100, "warning", "no renegotiation"},
        {7, 99, "7", "99"},
        {2, 41, "fatal", "41"},
    };
    for (const auto &c : cases) {
        std::string text = alertLog(c.level, c.description, false);
        EXPECT_NE(std::string::npos, text.find("TlsAlert")) << text;
        EXPECT_NE(std::string::npos, text.find(std::string("level: ") + c.levelText)) << text;
        EXPECT_NE(std::string::npos, text.find(std::string("descrip: ") + c.descripText)) << text;
    }
    EXPECT_EQ(std::string::npos, alertLog(1, 0, false).find("TlsAlert"));
    EXPECT_NE(std::string::npos, alertLog(1, 0, true).find("close notify"));

    // Every table row has a name; the gaps in the numbering have none.
    for (uint32_t d : {0u, 10u, 20u, 21u, 22u, 30u, 40u, 42u, 43u, 44u, 45u, 46u, 47u, 48u, 49u, 50u, 51u, 60u,
                       70u, 71u, 80u, 90u, 100u, 112u})
        EXPECT_NE(nullptr, tlsAlertName(d)) << d;
    for (uint32_t d : {1u, 41u, 86u, 109u, 113u, 255u})
        EXPECT_EQ(nullptr, tlsAlertName(d)) << d;
}

// The outcome of a received alert: close_notify at either level, fatal or warning by level
// alone; a body under two bytes is refused with decode_error.
TEST(TlsAlert, ReceivedAlertOutcomes)
{
    const struct {
        std::vector<unsigned char> body;
        S status;
        bool closeNotify, fatal, warning;
    } cases[] = {
        {{}, S::AlertTooShort, false, false, false},
        {{2}, S::AlertTooShort, false, false, false},
        {{1, 0}, S::Ok, true, false, true},
        {{2, 0}, S::Ok, true, true, false},
        {{1, 40}, S::Ok, false, false, true},
        {{2, 20, 0xff}, S::Ok, false, true, false},
        {{9, 10}, S::Ok, false, false, true},
    };
    for (const auto &c : cases) {
        TlsAlertReceived a;
        a.fatal = true;  // stale values must not survive
        EXPECT_EQ(c.status, readTlsAlert(c.body.data(), c.body.size(), a)) << c.body.size();
        EXPECT_EQ(c.closeNotify, a.closeNotify) << testsupport::toHex(c.body.data(), c.body.size());
        EXPECT_EQ(c.fatal, a.fatal) << testsupport::toHex(c.body.data(), c.body.size());
        EXPECT_EQ(c.warning, a.warning) << testsupport::toHex(c.body.data(), c.body.size());
        if (c.status == S::Ok) {
            EXPECT_EQ(c.body[0], a.level);
            EXPECT_EQ(c.body[1], a.description);
        }
    }
    EXPECT_EQ(kAlertDecodeError, tlsRecordStatusInfo(S::AlertTooShort).alert);

    uint8_t ccs = 0;
    const unsigned char one[] = {1, 1};
    EXPECT_EQ(S::Ok, readChangeCipherSpec(one, 1, ccs));
    EXPECT_EQ(1, ccs);
    EXPECT_EQ(S::CcsBadSize, readChangeCipherSpec(one, 0, ccs));
    EXPECT_EQ(S::CcsBadSize, readChangeCipherSpec(one, 2, ccs));
    EXPECT_EQ(kAlertUnexpectedMessage, tlsRecordStatusInfo(S::CcsBadSize).alert);
}

TEST(TlsAlert, TimeoutIsRaisedToThreeSecondsButZeroKept)
{
    const struct {
        uint32_t in, out;
    } cases[] = {{0, 0}, {1, 3000}, {300, 3000}, {2999, 3000}, {3000, 3000}, {45000, 45000}};
    for (const auto &c : cases)
        EXPECT_EQ(c.out, tlsAlertTimeout(c.in)) << c.in;
}

// Both sides of the renegotiation_info check: a first handshake accepts only an empty value, a
// secure renegotiation only the kept verify data, an insecure one no extension at all.
TEST(TlsAlert, RenegotiationInfoChecks)
{
    DataBuffer clientVd, serverVd;
    const unsigned char cv[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const unsigned char sv[12] = {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    clientVd.append(cv, 12);
    serverVd.append(sv, 12);
    std::vector<unsigned char> both(cv, cv + 12);
    both.insert(both.end(), sv, sv + 12);
    std::vector<unsigned char> bothFlipped = both;
    bothFlipped[23] ^= 1;
    std::vector<unsigned char> swapped(sv, sv + 12);
    swapped.insert(swapped.end(), cv, cv + 12);
    std::vector<unsigned char> clientOnly(cv, cv + 12), clientFlipped = clientOnly;
    clientFlipped[0] ^= 0x80;

    auto offer = [](bool ext, const std::vector<unsigned char> *v, bool scsv = false) {
        TlsRenegotiationOffer o;
        o.extension = ext;
        o.scsv = scsv;
        if (v) {
            o.data = v->data();
            o.n = v->size();
        }
        return o;
    };
    TlsRenegotiationState first, secure, insecure;
    secure.renegotiating = insecure.renegotiating = true;
    secure.secure = true;
    for (TlsRenegotiationState *s : {&first, &secure, &insecure}) {
        s->clientVerifyData = &clientVd;
        s->serverVerifyData = &serverVd;
    }

    const struct {
        const char *what;
        TlsRenegotiationOffer offer;
        const TlsRenegotiationState &state;
        S server, client;  // checkServerRenegotiationInfo, checkClientRenegotiationInfo
    } cases[] = {
        {"first, none", offer(false, nullptr), first, S::Ok, S::Ok},
        {"first, empty", offer(true, nullptr), first, S::Ok, S::Ok},
        {"first, scsv", offer(false, nullptr, true), first, S::Ok, S::Ok},
        {"first, value", offer(true, &clientOnly), first, S::RenegInfoNotEmpty, S::RenegInfoNotEmpty},
        {"secure, both", offer(true, &both), secure, S::Ok, S::RenegInfoMismatch},
        {"secure, client", offer(true, &clientOnly), secure, S::RenegInfoMismatch, S::Ok},
        {"secure, flipped", offer(true, &bothFlipped), secure, S::RenegInfoMismatch, S::RenegInfoMismatch},
        {"secure, client flipped", offer(true, &clientFlipped), secure, S::RenegInfoMismatch, S::RenegInfoMismatch},
        {"secure, swapped", offer(true, &swapped), secure, S::RenegInfoMismatch, S::RenegInfoMismatch},
        {"secure, empty", offer(true, nullptr), secure, S::RenegInfoMismatch, S::RenegInfoMismatch},
        {"secure, none", offer(false, nullptr), secure, S::RenegInfoMissing, S::RenegInfoMissing},
        {"secure, scsv", offer(true, &clientOnly, true), secure, S::RenegInfoMismatch, S::RenegScsvOnRenegotiation},
        {"insecure, none", offer(false, nullptr), insecure, S::Ok, S::Ok},
        {"insecure, empty", offer(true, nullptr), insecure, S::RenegInfoUnexpected, S::RenegInfoUnexpected},
        {"insecure, scsv", offer(false, nullptr, true), insecure, S::Ok, S::RenegInfoUnexpected},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.server, checkServerRenegotiationInfo(c.offer, c.state)) << c.what;
        EXPECT_EQ(c.client, checkClientRenegotiationInfo(c.offer, c.state)) << c.what;
    }
    for (S s : {S::RenegInfoNotEmpty, S::RenegInfoMismatch, S::RenegInfoMissing, S::RenegInfoUnexpected,
                S::RenegScsvOnRenegotiation})
        EXPECT_EQ(kAlertHandshakeFailure, tlsRecordStatusInfo(s).alert) << (int)s;
}
