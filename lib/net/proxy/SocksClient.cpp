// SOCKS4 and SOCKS5 connect exchanges (see SocksClient.h). Replies are read with exact counts
// and decoded through the bounds-checked cursor; the SOCKS5 password is sent but never logged.
#include "net/proxy/SocksClient.h"

#include "foundation/ByteBuilder.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "foundation/XString.h"
#include "net/OrvaneSocket.h"
#include "net/_clsTcp.h"
#include "services/ProgressMonitor.h"

namespace {

constexpr uint32_t kMaxSocks5Field = 255;  // one length byte

void progressHostPort(SocketParams &params, const char *name, const orvane::StringBuffer &socksHost,
                      uint32_t targetPort)
{
    if (!params.m_progressMonitor)
        return;
    orvane::StringBuffer v;
    v.appendSb(socksHost);
    v.appendChar(':');
    v.appendUint(targetPort);
    params.m_progressMonitor->progressInfo(name, v.getString());
}

bool sendAll(OrvaneSocket &sock, const DataBuffer &db, uint32_t waitMs, SocketParams &params, LogBase &log)
{
    uint32_t sent = 0;
    return sock.sendData(db.getData(), db.getSize(), kSocksSendChunk, false, false, waitMs, sent, log, params);
}

bool recvExact(OrvaneSocket &sock, unsigned char *buf, uint32_t n, uint32_t waitMs, SocketParams &params, LogBase &log)
{
    uint32_t got = 0;
    return sock.receiveN(buf, n, waitMs, params, log, got) && got == n;
}

bool allDigitsAndDots(const orvane::StringBuffer &s)
{
    ByteCursor c(s.getString(), s.length());
    uint8_t b = 0;
    while (c.u8(b))
        if (b != '.' && (b < '0' || b > '9'))
            return false;
    return true;
}

}  // namespace

bool parseSocks4Reply(ByteCursor &c, uint8_t &resultCode)
{
    ByteCursor reply;
    uint8_t version = 0xFF;
    // The reply's version byte is 0; a 4 there is a server echoing the request, not answering it.
    return c.slice(kSocks4ReplySize, reply) && reply.u8(version) && version == kSocks4ReplyVersion &&
           reply.u8(resultCode);
}

Socks5ReplyStatus parseSocks5ReplyHead(ByteCursor &c, Socks5ReplyHead &out)
{
    uint8_t reserved = 0;
    if (!c.u8(out.version) || !c.u8(out.reply) || !c.u8(reserved) || !c.u8(out.addressType))
        return Socks5ReplyStatus::Truncated;
    if (out.reply != static_cast<uint8_t>(Socks5Reply::Succeeded))
        return Socks5ReplyStatus::Rejected;
    switch (static_cast<Socks5AddressType>(out.addressType)) {
    case Socks5AddressType::Ipv4:
    case Socks5AddressType::Domain:
    case Socks5AddressType::Ipv6: return Socks5ReplyStatus::Ok;
    }
    return Socks5ReplyStatus::BadAddressType;
}

bool socks4Connect(OrvaneSocket &sock, const orvane::StringBuffer &targetHost, uint32_t targetPort, uint32_t waitMs,
                   _clsTls &settings, orvane::StringBuffer &resolvedIp, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "socks4Connect");
    resolvedIp.clear();
    {
        LogContextExitor group(log, "SOCKS4");
        log.logDataSb("socksHostname", settings.m_socksHostname);
        log.logDataUint32("socksPort", settings.m_socksPort);
        log.logDataSb("socksUsername", settings.m_socksUsername);
    }
    progressHostPort(params, "Socks4Connect", settings.m_socksHostname, targetPort);
    if (settings.m_socksPort == 0 || settings.m_socksHostname.length() == 0) {
        log.logError("No SOCKS4 hostname and/or port");
        return false;
    }

    XString ip;
    if (!sock.dnsLookup(targetHost, settings.m_connectTimeoutMs, params, log, ip)) {
        log.logError("DNS lookup of target hostname failed. (for SOCKS4)");
        log.logDataSb("hostname", targetHost);
        return false;
    }
    resolvedIp.append(ip.getUtf8());
    unsigned char addr[4];
    if (!parseIpv4Address(ip.getUtf8(), addr)) {
        log.logError("Invalid SOCKS4 destination IP address");
        log.logData("ipAddr", ip.getUtf8());
        return false;
    }

    if (!sock.connectSocket(settings.m_socksHostname, settings.m_socksPort, settings, params, log)) {
        log.logError("Failed to connect to SOCKS4 server.");
        log.logDataSb("socksHostname", settings.m_socksHostname);
        log.logDataUint32("socksPort", settings.m_socksPort);
        return false;
    }

    DataBuffer req;
    ByteBuilder b(req);
    b.u8(static_cast<uint8_t>(SocksVersion::V4));
    b.u8(static_cast<uint8_t>(Socks4Command::Connect));
    b.u16be(static_cast<uint16_t>(targetPort));
    b.bytes(addr, 4);
    b.bytes(settings.m_socksUsername.getString(), settings.m_socksUsername.length());
    b.u8(0);
    if (!b.ok() || !sendAll(sock, req, waitMs, params, log)) {
        log.logError("Failed to send connect request to SOCKS4 server.");
        return false;
    }
    unsigned char reply[kSocks4ReplySize];
    if (!recvExact(sock, reply, sizeof reply, waitMs, params, log)) {
        log.logError("Failed to receive reply to SOCKS4 connect request.");
        return false;
    }
    ByteCursor c(reply, sizeof reply);
    uint8_t code = 0;
    if (!parseSocks4Reply(c, code) || code != static_cast<uint8_t>(Socks4Result::Granted)) {
        log.logError("SOCKS4 connect request denied.");
        log.logDataInt("resultCode", code);
        return false;
    }
    return true;
}

bool _clsSocksClient::socks5Connect(OrvaneSocket &sock, const orvane::StringBuffer &targetHost, uint32_t targetPort,
                                    uint32_t waitMs, _clsTcp &tcp, orvane::StringBuffer &boundAddr, int &boundPort,
                                    SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "socks5Connect");
    boundAddr.clear();
    boundPort = 0;
    if (m_socksPort == 0 || m_socksHostname.length() == 0) {
        log.logError("No SOCKS5 hostname and/or port");
        return false;
    }
    progressHostPort(params, "Socks5Connect", m_socksHostname, targetPort);
    {
        LogContextExitor group(log, "SOCKS5");
        log.logDataSb("socksHostname", m_socksHostname);
        log.logDataUint32("socksPort", m_socksPort);
        log.logDataSb("socksUsername", m_socksUsername);
    }

    orvane::StringBuffer dest;
    dest.setSb(targetHost);
    if (!dest.containsChar('.')) {
        log.logInfo("Dest hostname has no dot chars. Perhaps it is a name ffrom the hosts file on this machine.");
        XString ip;
        if (sock.dnsLookup(dest, waitMs, params, log, ip)) {
            dest.setString(ip.getUtf8());
            if (log.m_verbose)
                log.logDataSb("usingIpAddress", dest);
        }
    }
    dest.trimWhitespace();
    if (dest.length() == 0) {
        log.logError("No target hostname for SOCKS5 connection.");
        return false;
    }
    unsigned char addr[4];
    const bool ipv4Form = allDigitsAndDots(dest);
    if (ipv4Form && !parseIpv4Address(dest.getString(), addr)) {
        log.logError("Invalid SOCKS5 destination IP address");
        log.logDataSb("ipAddress3", dest);
        return false;
    }
    // The one-byte length fields cannot carry more.
    if (dest.length() > kMaxSocks5Field || m_socksUsername.length() > kMaxSocks5Field ||
        m_socksPassword.length() > kMaxSocks5Field) {
        log.logError("SOCKS5 hostname, username or password is longer than 255 bytes.");
        return false;
    }

    if (!sock.connectSocket(m_socksHostname, m_socksPort, tcp, params, log)) {
        log.logError("Failed to connect to SOCKS5 server.");
        log.logDataSb("socksHostname", m_socksHostname);
        log.logDataUint32("socksPort", m_socksPort);
        return false;
    }
    // From here on every failure also ends the connection to the proxy.
    auto fail = [&](const char *msg) {
        if (msg)
            log.logError(msg);
        sock.terminateConnection(false, waitMs, params.m_progressMonitor, log);
        return false;
    };

    const bool withLogin = m_socksUsername.length() != 0 && m_socksPassword.length() != 0;
    DataBuffer greet;
    if (withLogin) {
        const unsigned char g[4] = {5, 2, static_cast<unsigned char>(Socks5Method::None),
                                    static_cast<unsigned char>(Socks5Method::UserPassword)};
        greet.append(g, 4);
    } else {
        log.logInfo("No SOCKS5 username and/or password, requesting No-Authentication...");
        const unsigned char g[3] = {5, 1, static_cast<unsigned char>(Socks5Method::None)};
        greet.append(g, 3);
    }
    if (!sendAll(sock, greet, waitMs, params, log))
        return fail("Failed to send version identifier to SOCKS5 server.");
    unsigned char two[2];
    if (!recvExact(sock, two, 2, waitMs, params, log))
        return fail("Failed to receive method-select reply from SOCKS5 server.");

    if (two[1] == static_cast<uint8_t>(Socks5Method::None)) {
        if (log.m_verbose)
            log.logInfo("SOCKS5 server is allowing no authentication.");
    } else if (two[1] == static_cast<uint8_t>(Socks5Method::UserPassword)) {
        if (log.m_verbose)
            log.logInfo("SOCKS5 server selected username/password authentication.");
        if (m_socksUsername.length() == 0)
            return fail("SOCKS5 username is empty.");
        if (m_socksPassword.length() == 0)
            return fail("SOCKS5 password is empty.");
        DataBuffer auth;
        auth.m_secure = 1;  // holds the password; wiped when freed
        ByteBuilder b(auth);
        b.u8(static_cast<uint8_t>(Socks5AuthVersion::V1));
        auto user = b.open(LengthPrefix::U8);
        b.bytes(m_socksUsername.getString(), m_socksUsername.length());
        b.close(user);
        auto pass = b.open(LengthPrefix::U8);
        b.bytes(m_socksPassword.getString(), m_socksPassword.length());
        b.close(pass);
        if (!b.ok() || !sendAll(sock, auth, waitMs, params, log))
            return fail("Failed to send username/password to SOCKS5 server.");
        if (!recvExact(sock, two, 2, waitMs, params, log))
            return fail("Failed to receive username/password reply from SOCKS5 server.");
        if (two[1] != 0) {
            log.logError("SOCKS5 server rejected username/password");
            log.logDataSb("username", m_socksUsername);
            return fail(nullptr);
        }
    } else {
        log.logError("No acceptable SOCKS5 methods");
        log.logDataInt("method", two[1]);
        return fail(nullptr);
    }

    DataBuffer req;
    ByteBuilder b(req);
    b.u8(static_cast<uint8_t>(SocksVersion::V5));
    b.u8(static_cast<uint8_t>(Socks5Command::Connect));
    b.u8(0);
    if (ipv4Form) {
        if (log.m_verbose) {
            log.logInfo("Sending the following IP address to the SOCKS server...");
            log.logDataInt("a1", addr[0]);
            log.logDataInt("a2", addr[1]);
            log.logDataInt("a3", addr[2]);
            log.logDataInt("a4", addr[3]);
        }
        b.u8(static_cast<uint8_t>(Socks5AddressType::Ipv4));
        b.bytes(addr, 4);
    } else {
        if (log.m_verbose) {
            log.logInfo("Sending the following dest hostname (i.e. domain) to SOCKS server...");
            log.logDataSb("destHostname", dest);
        }
        b.u8(static_cast<uint8_t>(Socks5AddressType::Domain));
        auto name = b.open(LengthPrefix::U8);
        b.bytes(dest.getString(), dest.length());
        b.close(name);
    }
    b.u16be(static_cast<uint16_t>(targetPort));
    if (!b.ok() || !sendAll(sock, req, waitMs, params, log))
        return fail("Failed to send connection request to SOCKS5 server.");

    unsigned char head[4];
    if (!recvExact(sock, head, 4, waitMs, params, log))
        return fail("Failed to receive response from SOCKS5 server..");
    ByteCursor hc(head, 4);
    Socks5ReplyHead h;
    const Socks5ReplyStatus st = parseSocks5ReplyHead(hc, h);
    if (st == Socks5ReplyStatus::Rejected) {
        log.logError("SOCKS5 server rejected connection request");
        log.logDataInt("status", h.reply);
        return fail(nullptr);
    }
    if (log.m_verbose)
        log.logDataInt("responseAddressType", h.addressType);
    if (st != Socks5ReplyStatus::Ok)
        return fail("Invalid response from SOCKS5 server");

    switch (static_cast<Socks5AddressType>(h.addressType)) {
    case Socks5AddressType::Domain: {
        unsigned char len = 0;
        if (!recvExact(sock, &len, 1, waitMs, params, log))
            return fail("Failed to receive domain name length from SOCKS5 server.");
        if (log.m_verbose)
            log.logDataInt("domainNameLen", len);
        unsigned char name[256];
        if (len && !recvExact(sock, name, len, waitMs, params, log))
            return fail("Failed to receive domain name from SOCKS5 server.");
        boundAddr.appendN(name, len);
        if (log.m_verbose)
            log.logDataSb("domainName", boundAddr);
        break;
    }
    case Socks5AddressType::Ipv4: {
        unsigned char a[4];
        if (!recvExact(sock, a, 4, waitMs, params, log))
            return fail("Failed to receive IPv4 address from SOCKS5 server.");
        orvane::StringBuffer text;
        formatIpv4Address(a, text);
        boundAddr.appendSb(text);
        if (log.m_verbose)
            log.logDataSb("responseIpv4Addr", text);
        break;
    }
    case Socks5AddressType::Ipv6: {
        unsigned char a[16];
        if (!recvExact(sock, a, 16, waitMs, params, log))
            return fail("Failed to receive IPv6 address from SOCKS5 server.");
        break;
    }
    }
    unsigned char port[2];
    if (!recvExact(sock, port, 2, waitMs, params, log))
        return fail("Failed to receive port reply from SOCKS5 server.");
    ByteCursor pc(port, 2);
    uint16_t p = 0;
    (void)pc.u16be(p);
    boundPort = p;
    if (log.m_verbose)
        log.logDataInt("responsePort", boundPort);
    return true;
}
