// The pool: eviction at ten, the scheme in the key, case-insensitive hosts, idle limits,
// forced new connections, Digest authorization dropped on reuse, and the TLS session memory.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/_ovLogger.h"
#include "http/client/HttpConnPool.h"
#include "http/client/HttpConnectionRc.h"
#include "net/_clsTcp.h"
#include "tls/TlsSessionInfo.h"
#include "services/SystemWrappers.h"

namespace {

// Pool connections are keyed by the host key an open sets; tests set it as an open would.
HttpConnectionRc *take(HttpConnPool &pool, const char *host, int port, bool tls, bool forceNew = false)
{
    _clsTls owner;
    _ovLogger log;
    HttpConnectionRc *c = pool.findAddHttpConn(orvane::StringBuffer(host), port, tls, forceNew, owner, log);
    if (c && c->isClosed()) {
        c->m_host.setString(host);
        c->m_host.toLowerCase();
    }
    return c;
}

TEST(HttpConnPoolTest, ElevenHostsLeaveTenAndTheOldestGoes)
{
    HttpConnPool pool;
    for (int i = 0; i < 11; ++i) {
        HttpConnectionRc *c = take(pool, ("h" + std::to_string(i)).c_str(), 80, false);
        ASSERT_NE(nullptr, c);
        c->decRefCount();
    }
    EXPECT_EQ(10, pool.getNumConnections());
    EXPECT_STREQ("h1", pool.connectionAt(0)->getHost().getString());
    EXPECT_STREQ("h10", pool.connectionAt(9)->getHost().getString());
}

TEST(HttpConnPoolTest, KeyIsHostAnyCasePortAndScheme)
{
    HttpConnPool pool;
    HttpConnectionRc *plain = take(pool, "host.example", 8080, false);
    HttpConnectionRc *again = take(pool, "HOST.Example", 8080, false);
    EXPECT_EQ(plain, again);
    // The same host and port over TLS must never get the plain connection.
    HttpConnectionRc *tls = take(pool, "host.example", 8080, true);
    EXPECT_NE(plain, tls);
    HttpConnectionRc *otherPort = take(pool, "host.example", 8081, false);
    EXPECT_NE(plain, otherPort);
    EXPECT_EQ(3, pool.getNumConnections());
    for (HttpConnectionRc *c : {plain, again, tls, otherPort})
        c->decRefCount();
}

// A TLS connection made under some settings never carries a request made under others: each
// setting that changes what the handshake offers or accepts is part of the key. Plain
// connections ignore TLS settings.
TEST(HttpConnPoolTest, TlsSettingsArePartOfTheKey)
{
    const std::function<void(_clsTls &)> changes[] = {
        [](_clsTls &t) { t.m_tlsProtocol = 33; },
        [](_clsTls &t) { t.m_requireSslCertVerify = 1; },
        [](_clsTls &t) { t.m_allowedCiphers.setFromUtf8("TLS_AES_128_GCM_SHA256"); },
        [](_clsTls &t) { t.m_tlsPinSet.setFromUtf8("sha256, base64, AAAA"); },
        [](_clsTls &t) { t.m_tlsSetting3.setFromUtf8("http/1.1"); },
        [](_clsTls &t) { t.m_minAcceptableRsaSize = 2048; },
        [](_clsTls &t) { t.m_secureRenegotiation = 1; },
        [](_clsTls &t) { t.m_certReqName.setFromUtf8("SubjectCN"); },
        [](_clsTls &t) { t.m_certReqValue.setFromUtf8("*.example"); },
    };
    _ovLogger log;
    auto get = [&](HttpConnPool &pool, _clsTls &owner, bool tls) {
        HttpConnectionRc *c = pool.findAddHttpConn(orvane::StringBuffer("h.example"), 443, tls, false, owner, log);
        c->m_host.setString("h.example");
        return c;
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        HttpConnPool pool;
        _clsTls first, same, other;
        changes[i](other);
        HttpConnectionRc *a = get(pool, first, true);
        HttpConnectionRc *b = get(pool, same, true);
        HttpConnectionRc *c = get(pool, other, true);
        EXPECT_EQ(a, b);
        EXPECT_NE(a, c);
        HttpConnectionRc *plain = get(pool, first, false);
        HttpConnectionRc *plain2 = get(pool, other, false);
        EXPECT_EQ(plain, plain2);
        for (HttpConnectionRc *x : {a, b, c, plain, plain2})
            x->decRefCount();
    }
    // Two texts that would run together without their lengths.
    HttpConnPool pool;
    _clsTls x, y;
    x.m_allowedCiphers.setFromUtf8("a");
    x.m_tlsPinSet.setFromUtf8("1:b");
    y.m_allowedCiphers.setFromUtf8("a1:b");
    HttpConnectionRc *cx = get(pool, x, true);
    HttpConnectionRc *cy = get(pool, y, true);
    EXPECT_NE(cx, cy);
    cx->decRefCount();
    cy->decRefCount();
}

TEST(HttpConnPoolTest, ReuseMovesToEndAndDropsDigestAuthorization)
{
    HttpConnPool pool;
    HttpConnectionRc *a = take(pool, "a", 80, false);
    HttpConnectionRc *b = take(pool, "b", 80, false);
    a->m_authorization.setString("dIgEsT username=\"u\"");
    b->m_authorization.setString("Basic dTpw");
    HttpConnectionRc *a2 = take(pool, "a", 80, false);
    HttpConnectionRc *b2 = take(pool, "b", 80, false);
    EXPECT_EQ(0u, a2->m_authorization.length());
    EXPECT_STREQ("Basic dTpw", b2->m_authorization.getString());
    EXPECT_EQ(b, pool.connectionAt(1));
    for (HttpConnectionRc *c : {a, b, a2, b2})
        c->decRefCount();
}

TEST(HttpConnPoolTest, IdleLimitsAndForcedNew)
{
    struct Case {
        const char *host;
        uint32_t idleMs;
        const char *options;
        bool reused;
    };
    const Case cases[] = {
        {"idle.example", 54000, "", true},
        {"idle.example", 56000, "", false},
        {"idle.example", 56000, "keepinactiveconnections", true},
        {"bucket.s3.amazonaws.com", 19000, "", true},
        {"bucket.s3.amazonaws.com", 21000, "", false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.host) + " " + std::to_string(k.idleMs));
        HttpConnPool pool;
        HttpConnectionRc *c = take(pool, k.host, 80, false);
        c->m_lastUsedTick = getTickCount() - k.idleMs;
        _clsTls owner;
        _ovLogger log;
        log.m_options.setString(k.options);
        HttpConnectionRc *again = pool.findAddHttpConn(orvane::StringBuffer(k.host), 80, false, false, owner, log);
        EXPECT_EQ(k.reused, again == c);
        EXPECT_EQ(1, pool.getNumConnections());
        c->decRefCount();
        again->decRefCount();
    }

    HttpConnPool pool;
    HttpConnectionRc *c = take(pool, "f", 80, false);
    HttpConnectionRc *fresh = take(pool, "f", 80, false, true);
    EXPECT_NE(c, fresh);
    EXPECT_EQ(1, pool.getNumConnections());
    // The caller's reference keeps the dropped connection alive.
    EXPECT_TRUE(c->isValidConnection());
    c->decRefCount();
    fresh->decRefCount();
}

TEST(HttpConnPoolTest, TlsSessionsRememberedAfterCloseAndCappedAtSixteen)
{
    HttpConnPool pool;
    HttpConnectionRc *c = take(pool, "secure.example", 443, true);
    TlsSessionInfo *s = new TlsSessionInfo();
    s->m_sessionId.appendStr("session");
    c->setTlsSession(s);
    c->decRefCount();
    _ovLogger log;
    pool.removeAllHttpConnections(false, nullptr, log);
    EXPECT_EQ(0, pool.getNumConnections());
    EXPECT_EQ(1, pool.getNumRecentTlsSessions());

    HttpConnectionRc *n1 = take(pool, "SECURE.example", 443, true);
    EXPECT_EQ(s, n1->getTlsSession());
    EXPECT_EQ(0, pool.getNumRecentTlsSessions());
    HttpConnectionRc *n2 = take(pool, "secure.example", 443, true, true);
    EXPECT_EQ(nullptr, n2->getTlsSession());
    n1->decRefCount();
    n2->decRefCount();

    HttpConnPool many;
    for (int i = 0; i < 17; ++i) {
        HttpConnectionRc *k = take(many, ("t" + std::to_string(i)).c_str(), 443, true);
        k->setTlsSession(new TlsSessionInfo());
        k->m_host.clear();  // closed, as a failed exchange leaves it
        k->decRefCount();
        many.removeNonConnected(log);
    }
    EXPECT_EQ(16, many.getNumRecentTlsSessions());
    EXPECT_EQ(0, many.getNumConnections());
}

TEST(HttpConnPoolTest, CloseConnectionForDomainReleasesOnlyThatHost)
{
    HttpConnPool pool;
    HttpConnectionRc *a = take(pool, "a.example", 80, false);
    HttpConnectionRc *b = take(pool, "b.example", 80, false);
    _clsTls owner;
    _ovLogger log;
    pool.closeConnectionForDomain("A.EXAMPLE", owner, log);
    EXPECT_EQ(1, pool.getNumConnections());
    EXPECT_EQ(b, pool.connectionAt(0));
    a->decRefCount();
    b->decRefCount();
}

}  // namespace
