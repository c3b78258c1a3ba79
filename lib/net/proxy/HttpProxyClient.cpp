// HTTP CONNECT client (see HttpProxyClient.h): one engine per call runs the plain and Basic
// CONNECT rounds and the NTLM/Negotiate legs, whose tokens come from the shared challenge
// helpers. Credentials never reach the log: Basic values and Proxy-Authenticate values are
// masked, and the NTLM TYPE3 request is not logged. Only a 2xx status line opens a tunnel after
// the NTLM exchange.
#include "net/proxy/HttpProxyClient.h"

#include "auth/ChallengeAuth.h"
#include "auth/ClsNtlm.h"
#include "auth/OrvaneSSPI.h"
#include "foundation/AsciiChar.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "net/OrvaneSocket.h"
#include "net/_clsTcp.h"
#include "net/proxy/MimeHeaderBlock.h"
#include "services/ProgressMonitor.h"
#include "services/RuntimeRoutines.h"

namespace {

constexpr uint32_t kDefaultHttpPort = 80;

void appendTarget(orvane::StringBuffer &out, const orvane::StringBuffer &host, uint32_t port)
{
    out.appendSb(host);
    if (port != kDefaultHttpPort) {
        out.appendChar(':');
        out.appendUint(port);
    }
}

// Basic and unauthenticated form; basicValue null for none.
void buildConnectRequest(const orvane::StringBuffer &host, uint32_t port, const char *basicValue,
                         orvane::StringBuffer &req)
{
    req.clear();
    req.append("CONNECT ");
    appendTarget(req, host, port);
    req.append(" HTTP/1.1\r\nConnection: Keep-Alive\r\nProxy-Connection: Keep-Alive\r\n");
    if (basicValue) {
        req.append("Proxy-Authorization: Basic ");
        req.append(basicValue);
        req.append("\r\n");
    }
    req.append("Host: ");
    appendTarget(req, host, port);
    req.append("\r\n\r\n");
}

// NTLM form: the Host line never carries a port.
void buildNtlmRequest(const orvane::StringBuffer &host, uint32_t port, const char *token, orvane::StringBuffer &req)
{
    req.clear();
    req.append("CONNECT ");
    appendTarget(req, host, port);
    req.append(" HTTP/1.1\r\nConnection: Keep-Alive\r\nProxy-Connection: Keep-Alive\r\nHost: ");
    req.appendSb(host);
    req.append("\r\nProxy-Authorization: NTLM ");
    req.append(token);
    req.append("\r\n\r\n");
}

// The request as logged: without its final line end and blank line, credentials masked.
void logRequest(const char *name, const orvane::StringBuffer &req, LogBase &log)
{
    orvane::StringBuffer shown;
    shown.setSb(req);
    if (shown.endsWith("\r\n\r\n"))
        shown.shorten(4);
    maskHeaderFieldValues(shown, "Proxy-Authorization");
    log.logDataSb(name, shown);
}

bool readHeader(OrvaneSocket &sock, uint32_t waitMs, SocketParams &params, LogBase &log, orvane::StringBuffer &header,
                DataBuffer &raw)
{
    raw.clear();
    header.clear();
    if (!sock.receiveUntilBlankLine(raw, waitMs, log, params, kMaxProxyHeader))
        return false;
    header.appendN(raw.getData(), raw.getSize());
    params.m_proxyResponseHeader.setSb(header);
    return true;
}

// Consumes the body that follows a proxy answer: chunked, or Content-Length bytes dropped in
// small pieces. Chunked bodies are appended to responseText.
bool consumeBody(OrvaneSocket &sock, const orvane::StringBuffer &header, uint32_t waitMs, SocketParams &params,
                 LogBase &log, orvane::StringBuffer &responseText, bool reportChunkFailure)
{
    // A 2xx answer to CONNECT has no body, whatever it announces: the bytes after its header
    // already belong to the tunnel.
    orvane::StringBuffer first(header.getString());
    first.chopAtFirstChar('\r');
    first.chopAtFirstChar('\n');
    const uint32_t code = httpStatusLineCode(first.getString(), first.length());
    if (code >= 200 && code <= 299)
        return true;
    if (header.containsSubstringNoCase("Transfer-Encoding: Chunked")) {
        log.logInfo("Reading chunked HTTP proxy response...");
        DataBuffer body;
        if (!readChunkedProxyResponse(sock, waitMs, params, log, body)) {
            if (reportChunkFailure)
                log.logError("Failed to read chunked response.");
            return false;
        }
        responseText.appendN(body.getData(), body.getSize());
        return true;
    }
    orvane::StringBuffer value;
    if (!getMimeHeaderFieldValue(header.getString(), "Content-Length", value))
        return true;
    value.trimWhitespace();
    const int32_t len = value.intValue();
    if (log.m_verbose)
        log.logDataInt("contentLength", len);
    unsigned char piece[kProxyDrainPiece];
    for (uint32_t left = len > 0 ? static_cast<uint32_t>(len) : 0; left > 0;) {
        const uint32_t n = left < kProxyDrainPiece ? left : kProxyDrainPiece;
        uint32_t got = 0;
        if (!sock.receiveN(piece, n, waitMs, params, log, got) || got != n)
            return false;
        left -= n;
    }
    return true;
}

void firstLineOf(const orvane::StringBuffer &text, orvane::StringBuffer &line)
{
    line.setSb(text);
    line.chopAtFirstChar('\r');
}

bool isStatus(const orvane::StringBuffer &line, const char *code)
{
    orvane::StringBuffer mid(" "), end(" ");
    mid.append(code);
    mid.append(" ");
    end.append(code);
    return line.containsSubstring(mid.getString()) || line.endsWith(end.getString());
}

bool isDefaultWord(const orvane::StringBuffer &s) { return s.equals("default"); }

bool sendConnect(OrvaneSocket &sock, const orvane::StringBuffer &req, uint32_t waitMs, SocketParams &params,
                 LogBase &log)
{
    if (sock.sendSb(req, kProxySendChunk, false, waitMs, log, params))
        return true;
    log.logError("Failed to send CONNECT request.");
    return false;
}

// One httpProxyConnect call: the target, the proxy, its credentials and the state of the rounds.
class ProxyTunnel {
public:
    ProxyTunnel(bool tls, const orvane::StringBuffer &targetHost, uint32_t targetPort, uint32_t waitMs,
                OrvaneSocket &sock, _clsTls &settings, SocketParams &params, LogBase &log)
        : m_tls(tls), m_targetHost(targetHost), m_targetPort(targetPort), m_waitMs(waitMs), m_sock(sock),
          m_settings(settings), m_params(params), m_log(log)
    {
        m_password.setSecure(true);
    }
    bool run();

private:
    // The NTLM (or Negotiate) legs on a new connection to the proxy: TYPE1, the proxy's TYPE2
    // challenge, TYPE3. True when the last answer is a 2xx.
    bool ntlmLegs();
    bool finish(bool ok)
    {
        m_log.logInfo(ok ? "HTTP proxy connect success" : "HTTP proxy connect failed");
        return ok;
    }

    const bool m_tls;
    const orvane::StringBuffer &m_targetHost;
    const uint32_t m_targetPort;
    const uint32_t m_waitMs;
    OrvaneSocket &m_sock;
    _clsTls &m_settings;
    SocketParams &m_params;
    LogBase &m_log;

    orvane::StringBuffer m_proxyHost;
    uint32_t m_proxyPort = 0;
    orvane::StringBuffer m_method;  // trimmed, lower case
    orvane::StringBuffer m_login;
    orvane::StringBuffer m_password;
    bool m_proxyQuirk = false;  // the proxy wants a plain CONNECT on a new connection after NTLM
    bool m_ntlmDone = false;  // the next CONNECT goes without Proxy-Authorization
    bool m_reconnected = false;  // a further 407 is not retried
};

}  // namespace

bool readChunkedProxyResponse(OrvaneSocket &sock, uint32_t waitMs, SocketParams &params, LogBase &log, DataBuffer &body)
{
    ProgressMonitor *pm = params.m_progressMonitor;
    // Proxy bytes are not progress of the caller's transfer.
    auto suspended = [&](auto &&read) {
        if (pm)
            pm->m_suspendPercent = true;
        const bool ok = read();
        if (pm)
            pm->m_suspendPercent = false;
        return ok;
    };
    auto fail = [&](const char *msg) {
        sock.terminateConnection(false, waitMs, pm, log);
        log.logError(msg);
        return false;
    };
    DataBuffer line;
    for (;;) {
        line.clear();
        if (!suspended([&] { return sock.receiveUntilCrlf(line, waitMs, log, params); }))
            return fail("Failed to get chunked HTTP proxy response (1)");
        // The line's leading hexadecimal digits give the size.
        ByteCursor c(line.getData(), line.getSize());
        uint64_t size = 0;
        uint8_t b = 0;
        while (c.peek(b) && isHexDigit(b)) {
            (void)c.skip(1);
            size = size * 16 + (uint64_t)hexDigitValue(b);
            if (size > kMaxProxyBody)
                break;
        }
        if (size == 0) {
            line.clear();
            return suspended([&] { return sock.receiveUntilCrlf(line, waitMs, log, params); });
        }
        if (size > kMaxProxyBody - body.getSize()) {
            log.logError("Chunked HTTP proxy response is too large.");
            return fail("Failed to get chunked HTTP proxy response (2)");
        }
        const uint32_t n = static_cast<uint32_t>(size);
        const uint32_t at = body.getSize();
        if (!body.ensureBuffer(at + n))
            return false;
        uint32_t got = 0;
        if (!suspended([&] { return sock.receiveN(body.getPtrInCapacity(at), n, waitMs, params, log, got); }) ||
            got != n)
            return fail("Failed to get chunked HTTP proxy response (2)");
        body.addToSize(n);
        unsigned char crlf[2];
        if (!suspended([&] { return sock.receiveN(crlf, 2, waitMs, params, log, got); }) || got != 2)
            return fail("Failed to get chunked HTTP proxy response (3)");
    }
}

bool ProxyTunnel::ntlmLegs()
{
    LogContextExitor ctx(m_log, "proxyConnectNtlm");
    const orvane::StringBuffer &domain = m_settings.m_httpProxyDomain;
    m_log.logDataSb("login", m_login);
    m_log.logDataSb("domain", domain);
    m_log.logDataSb("proxyAuthMethod", m_method);
    if (m_password.length() == 0)
        m_log.logInfo("password is empty");
    else if (isDefaultWord(m_password))
        m_log.logInfo("password is default");
    m_proxyQuirk = false;
    m_params.initFlags();

    ChallengeCredentials cred;
    cred.login = m_login.getString();
    cred.password = m_password.getString();
    cred.domain = domain.getString();
    orvane::StringBuffer computer;
    getComputerNameUtf8(computer);
    ClsNtlm *ntlm = newNtlmClient(cred, g_ntlmDefaultVersion.load(), computer.getString());
    if (!ntlm)
        return false;
    _clsOwner ntlmOwner(ntlm);

    const bool useSspi =
        (m_login.length() == 0 || isDefaultWord(m_login)) && (m_password.length() == 0 || isDefaultWord(m_password));
    OrvaneSSPI sspi;
    if (useSspi)
        m_log.logInfo("Will use MS SSPI...");

    m_sock.closeSocket();
    if (!m_sock.connectSocket(m_proxyHost, m_proxyPort, m_settings, m_params, m_log)) {
        m_log.logError("Failed to connect to HTTP proxy server.");
        return false;
    }

    bool complete = false;
    orvane::StringBuffer token;
    if (useSspi ? !sspiToken(sspi, m_method.getString(), cred, nullptr, complete, token, m_log)
                : !ntlmToken(*ntlm, nullptr, token, m_log))
        return false;

    orvane::StringBuffer req;
    buildNtlmRequest(m_targetHost, m_targetPort, token.getString(), req);
    logRequest("ConnectRequest", req, m_log);
    m_log.logInfo("Sending CONNECT with NTLM Type1 message to proxy...");
    if (!sendConnect(m_sock, req, m_waitMs, m_params, m_log))
        return false;

    m_log.logInfo("Receiving NTLM TYPE2 message from proxy...");
    orvane::StringBuffer header, responseText;
    DataBuffer raw;
    if (!readHeader(m_sock, m_waitMs, m_params, m_log, header, raw)) {
        m_log.logError("Failed to read CONNECT NTLM TYPE1 response.");
        m_log.logDataUint32("numBytesReceived", raw.getSize());
        orvane::StringBuffer got;
        got.appendN(raw.getData(), raw.getSize());
        m_log.logDataSb("responseData", got);
        return false;
    }
    if (header.containsSubstring("WinGate Engine") || header.containsSubstring("ISA Server requires authorization"))
        m_proxyQuirk = true;
    if (m_log.m_verbose)
        m_log.logDataSb("type1ResponseHeader", header);
    if (!consumeBody(m_sock, header, m_waitMs, m_params, m_log, responseText, false))
        return false;

    static const char kNtlmChallenge[] = "Proxy-Authenticate: NTLM ";
    const char *at = header.findSubstring(kNtlmChallenge);
    if (!at) {
        m_params.setConnectFailReason(ConnectFailReason::HttpProxyAuth);
        m_log.logError("Error response from CONNECT request. (2)");
        m_log.logDataSb("ConnectResponse", header);
        return false;
    }
    orvane::StringBuffer challenge(at + sizeof kNtlmChallenge - 1);
    challenge.chopAtFirstChar('\r');
    challenge.chopAtFirstChar('\n');
    challenge.trimWhitespace();
    m_log.logDataSb("NtlmChallenge", challenge);

    token.setSecure(true);
    if (useSspi) {
        if (!sspiToken(sspi, m_method.getString(), cred, challenge.getString(), complete, token, m_log)) {
            m_log.logError("Failed to MS SSPI generate Type3 message");
            return false;
        }
    } else if (!ntlmToken(*ntlm, challenge.getString(), token, m_log)) {
        m_log.logError("Failed to generate NTLM Type 3 message.");
        return false;
    }

    // Not logged: the TYPE3 message carries the responses.
    req.setSecure(true);
    buildNtlmRequest(m_targetHost, m_targetPort, token.getString(), req);
    token.secureClear();
    m_log.logInfo("Sending CONNECT with NTLM Type3 message to proxy...");
    const bool sent = sendConnect(m_sock, req, m_waitMs, m_params, m_log);
    req.secureClear();
    if (!sent)
        return false;
    if (!readHeader(m_sock, m_waitMs, m_params, m_log, header, raw)) {
        m_log.logError("Failed to read CONNECT response.");
        return false;
    }
    if (m_log.m_verbose)
        m_log.logDataSb("type3ResponseHeader", header);
    if (!consumeBody(m_sock, header, m_waitMs, m_params, m_log, responseText, false))
        return false;

    // Only a 2xx status line opens the tunnel; a 407 of another HTTP version, a redirect or
    // garbage does not.
    orvane::StringBuffer first;
    firstLineOf(header, first);
    const uint32_t code = httpStatusLineCode(first.getString(), first.length());
    return code >= 200 && code <= 299;
}

bool ProxyTunnel::run()
{
    m_settings.getHttpProxyHostPort(m_tls, m_proxyHost, m_proxyPort, m_log);
    m_method.setSb(m_settings.m_httpProxyAuthMethod);
    m_method.trimWhitespace();
    m_method.toLowerCase();
    m_login.setSb(m_settings.m_httpProxyLogin);
    m_password.setSb(m_settings.m_httpProxyPassword);

    m_log.logDataSb("proxyAuthMethod", m_method);
    m_log.logDataSb("proxyHostname", m_proxyHost);
    m_log.logDataUint32("proxyPort", m_proxyPort);
    if (m_method.length() == 0)
        m_log.logInfo("No proxy authentication method specified.");
    else
        m_log.logDataSb("proxyAuthMethod", m_method);
    if (m_login.length() == 0)
        m_log.logInfo("proxyUsername is empty");
    else
        m_log.logDataSb("proxyUsername", m_login);
    if (m_password.length() == 0)
        m_log.logInfo("proxyPassword is empty");
    else if (isDefaultWord(m_password))
        m_log.logInfo("proxyPassword is default");

    if (m_proxyPort == 0 || m_proxyHost.length() == 0) {
        m_log.logError("No HTTP proxy hostname and/or port");
        return false;
    }

    bool connectNeeded = true;
    if (m_method.equals("ntlm") || m_method.equals("negotiate")) {
        const bool ok = ntlmLegs();
        if (!(ok && m_tls && m_proxyQuirk)) {
            m_log.logInfo(ok ? "NTLM proxy connect success" : "NTLM proxy connect failed");
            return ok;
        }
        m_ntlmDone = true;
        m_sock.closeSocket();
        m_log.logInfo("NTLM proxy connect success");
    }

    for (;;) {
        if (connectNeeded && !m_sock.connectSocket(m_proxyHost, m_proxyPort, m_settings, m_params, m_log)) {
            m_log.logError("Failed to connect to HTTP proxy server.");
            return false;
        }
        connectNeeded = true;

        orvane::StringBuffer req;
        req.setSecure(true);
        const bool basic = !m_ntlmDone && m_method.equalsNoCase("basic") && m_login.length() != 0;
        if (basic) {
            DataBuffer cred;
            cred.m_secure = 1;
            cred.appendSb(m_login);
            cred.appendByte(static_cast<unsigned char>(0x3a));
            cred.appendSb(m_password);
            orvane::StringBuffer value;
            value.setSecure(true);
            DataBuffer::encodeBytes("base64", cred.getData(), cred.getSize(), value);
            buildConnectRequest(m_targetHost, m_targetPort, value.getString(), req);
        } else {
            buildConnectRequest(m_targetHost, m_targetPort, nullptr, req);
        }
        logRequest("connectRequest", req, m_log);
        if (!sendConnect(m_sock, req, m_waitMs, m_params, m_log))
            return false;

        orvane::StringBuffer header;
        DataBuffer raw;
        if (!readHeader(m_sock, m_waitMs, m_params, m_log, header, raw)) {
            m_log.logError("Failed to read CONNECT response.");
            return false;
        }
        orvane::StringBuffer shown;
        shown.setSb(header);
        maskHeaderFieldValues(shown, "Proxy-Authenticate");
        shown.trimWhitespace();
        m_log.logDataSb("connectResponseHeader", shown);

        orvane::StringBuffer responseText;
        responseText.setSb(header);
        if (!consumeBody(m_sock, header, m_waitMs, m_params, m_log, responseText, true))
            return false;

        orvane::StringBuffer first;
        firstLineOf(responseText, first);
        m_log.logDataSb("firstLine", first);

        if (!isStatus(first, "407")) {
            if (!isStatus(first, "200")) {
                m_log.logError("Non-success CONNECT response.");
                m_log.logDataSb("firstResponseLine", first);
                return finish(false);
            }
            return finish(true);
        }

        m_params.setConnectFailReason(ConnectFailReason::HttpProxyAuth);
        m_log.logInfo("Proxy authentication is required.");
        orvane::StringBuffer part;
        part.setSb(header);
        part.chopAtSubstring("\r\n\r\n", false);
        maskHeaderFieldValues(part, "Proxy-Authenticate");
        m_log.logDataSb("proxyResponseHeader", part);
        // The offers are read from the unmasked header, its white space runs collapsed.
        orvane::StringBuffer offers;
        offers.setSb(header);
        offers.collapseWhitespace();
        const bool basicOffered = offers.containsSubstringNoCase("Proxy-Authenticate: Basic");
        if (basicOffered)
            m_log.logInfo("The server supports the Basic proxy authentication method.");
        if (offers.containsSubstringNoCase("Proxy-Authenticate: NTLM"))
            m_log.logInfo("The server supports the NTLM proxy authentication method.");
        if (offers.containsSubstringNoCase("Proxy-Authenticate: Negotiate"))
            m_log.logInfo("The server supports the Negotiate proxy authentication method.");
        const bool isa = offers.containsSubstring("ISA Server requires authorization");

        if (m_login.length() == 0 || isDefaultWord(m_login) || m_method.equals("ntlm") ||
            m_method.equals("negotiate") || !basicOffered) {
            m_log.logInfo("Re-trying with NTLM proxy authentication...");
            const bool ok = ntlmLegs();
            if (!(ok && m_tls && (m_proxyQuirk || isa) && !m_reconnected))
                return finish(ok);
            m_ntlmDone = true;
            m_sock.closeSocket();
        } else {
            m_method.setString("Basic");
            if (m_reconnected)
                return finish(false);
            m_log.logInfo("Re-sending with Basic Authorization header...");
        }
        // A new connection to the proxy, then the CONNECT again.
        m_sock.closeSocket();
        m_reconnected = true;
    }
}

bool httpProxyConnect(bool tls, OrvaneSocket &sock, const orvane::StringBuffer &targetHost, uint32_t targetPort,
                      uint32_t waitMs, _clsTls &settings, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "httpProxyConnect");
    params.initFlags();
    ProxyTunnel tunnel(tls, targetHost, targetPort, waitMs, sock, settings, params, log);
    return tunnel.run();
}
