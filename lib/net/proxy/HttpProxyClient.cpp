// HTTP CONNECT client (see HttpProxyClient.h). Credentials never reach the log: Basic values
// and Proxy-Authenticate values are masked, and the NTLM TYPE3 request is not logged. Only a
// 2xx status line opens a tunnel after the NTLM exchange.
#include "net/proxy/HttpProxyClient.h"

#include "foundation/AsciiChar.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "http/auth/ClsNtlm.h"
#include "http/auth/OrvaneSSPI.h"
#include "http/client/_clsTcp.h"
#include "net/OrvaneSocket.h"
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

bool proxyConnectNtlm(const orvane::StringBuffer &method, const orvane::StringBuffer &proxyHost, uint32_t proxyPort,
                      const orvane::StringBuffer &targetHost, uint32_t targetPort, const orvane::StringBuffer &login,
                      const orvane::StringBuffer &password, const orvane::StringBuffer &domain, OrvaneSocket &sock,
                      uint32_t waitMs, _clsTls &settings, SocketParams &params, LogBase &log,
                      HttpProxyConnectState &state)
{
    LogContextExitor ctx(log, "proxyConnectNtlm");
    log.logDataSb("login", login);
    log.logDataSb("domain", domain);
    log.logDataSb("proxyAuthMethod", method);
    if (password.length() == 0)
        log.logInfo("password is empty");
    else if (isDefaultWord(password))
        log.logInfo("password is default");
    state.proxyQuirk = false;
    params.initFlags();

    ClsNtlm *ntlm = ClsNtlm::create();
    if (!ntlm)
        return false;
    _clsOwner ntlmOwner(ntlm);
    XString xLogin, xPassword, xDomain;
    xPassword.setSecureX(true);
    xLogin.setFromSbUtf8(login);
    xPassword.setFromSbUtf8(password);
    xDomain.setFromSbUtf8(domain);
    ntlm->setUserName(xLogin);
    ntlm->setPassword(xPassword);
    ntlm->setDomain(xDomain);
    ntlm->setNtlmVersion(g_ntlmDefaultVersion.load());

    const bool useSspi =
        (login.length() == 0 || isDefaultWord(login)) && (password.length() == 0 || isDefaultWord(password));
    OrvaneSSPI sspi;
    if (useSspi)
        log.logInfo("Will use MS SSPI...");

    orvane::StringBuffer computer;
    getComputerNameUtf8(computer);
    if (computer.length()) {
        XString ws;
        ws.setFromSbUtf8(computer);
        ntlm->setWorkstation(ws);
    }

    sock.closeSocket();
    if (!sock.connectSocket(proxyHost, proxyPort, settings, params, log)) {
        log.logError("Failed to connect to HTTP proxy server.");
        return false;
    }

    XString token;
    if (useSspi) {
        DataBuffer first;
        if (!sspi.beginAuthentication(method.getString(), xDomain, xLogin, xPassword, first, log))
            return false;
        orvane::StringBuffer b64;
        DataBuffer::encodeBytes("base64", first.getData(), first.getSize(), b64);
        token.setFromSbUtf8(b64);
    } else if (!ntlm->genType1(token, log)) {
        return false;
    }

    orvane::StringBuffer req;
    buildNtlmRequest(targetHost, targetPort, token.getUtf8(), req);
    logRequest("ConnectRequest", req, log);
    log.logInfo("Sending CONNECT with NTLM Type1 message to proxy...");
    if (!sock.sendSb(req, kProxySendChunk, false, waitMs, log, params)) {
        log.logError("Failed to send CONNECT request.");
        return false;
    }

    log.logInfo("Receiving NTLM TYPE2 message from proxy...");
    orvane::StringBuffer header, responseText;
    DataBuffer raw;
    if (!readHeader(sock, waitMs, params, log, header, raw)) {
        log.logError("Failed to read CONNECT NTLM TYPE1 response.");
        log.logDataUint32("numBytesReceived", raw.getSize());
        orvane::StringBuffer got;
        got.appendN(raw.getData(), raw.getSize());
        log.logDataSb("responseData", got);
        return false;
    }
    if (header.containsSubstring("WinGate Engine") || header.containsSubstring("ISA Server requires authorization"))
        state.proxyQuirk = true;
    if (log.m_verbose)
        log.logDataSb("type1ResponseHeader", header);
    if (!consumeBody(sock, header, waitMs, params, log, responseText, false))
        return false;

    static const char kNtlmChallenge[] = "Proxy-Authenticate: NTLM ";
    const char *at = header.findSubstring(kNtlmChallenge);
    if (!at) {
        params.setConnectFailReason(ConnectFailReason::HttpProxyAuth);
        log.logError("Error response from CONNECT request. (2)");
        log.logDataSb("ConnectResponse", header);
        return false;
    }
    orvane::StringBuffer challenge(at + sizeof kNtlmChallenge - 1);
    challenge.chopAtFirstChar('\r');
    challenge.chopAtFirstChar('\n');
    challenge.trimWhitespace();
    log.logDataSb("NtlmChallenge", challenge);

    XString type3;
    if (useSspi) {
        DataBuffer serverToken, next;
        serverToken.appendEncoded(challenge.getString(), "base64");
        bool finished = false, authenticated = false;
        if (!sspi.continueAuthentication(serverToken, next, finished, authenticated, log)) {
            log.logError("Failed to MS SSPI generate Type3 message");
            return false;
        }
        orvane::StringBuffer b64;
        DataBuffer::encodeBytes("base64", next.getData(), next.getSize(), b64);
        type3.setFromSbUtf8(b64);
    } else {
        XString t2;
        t2.setFromSbUtf8(challenge);
        if (!ntlm->genType3(t2, type3, log)) {
            log.logError("Failed to generate NTLM Type 3 message.");
            return false;
        }
    }

    // Not logged: the TYPE3 message carries the responses.
    buildNtlmRequest(targetHost, targetPort, type3.getUtf8(), req);
    log.logInfo("Sending CONNECT with NTLM Type3 message to proxy...");
    const bool sent = sock.sendSb(req, kProxySendChunk, false, waitMs, log, params);
    req.secureClear();
    if (!sent) {
        log.logError("Failed to send CONNECT request.");
        return false;
    }
    if (!readHeader(sock, waitMs, params, log, header, raw)) {
        log.logError("Failed to read CONNECT response.");
        return false;
    }
    if (log.m_verbose)
        log.logDataSb("type3ResponseHeader", header);
    if (!consumeBody(sock, header, waitMs, params, log, responseText, false))
        return false;

    // Only a 2xx status line opens the tunnel; a 407 of another HTTP version, a redirect or
    // garbage does not.
    orvane::StringBuffer first;
    firstLineOf(header, first);
    const uint32_t code = httpStatusLineCode(first.getString(), first.length());
    return code >= 200 && code <= 299;
}

bool httpProxyConnect(bool tls, OrvaneSocket &sock, const orvane::StringBuffer &targetHost, uint32_t targetPort,
                      uint32_t waitMs, _clsTls &settings, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "httpProxyConnect");
    params.initFlags();
    orvane::StringBuffer proxyHost;
    uint32_t proxyPort = 0;
    settings.getHttpProxyHostPort(tls, proxyHost, proxyPort, log);
    orvane::StringBuffer method, login, password;
    method.setSb(settings.m_httpProxyAuthMethod);
    method.trimWhitespace();
    method.toLowerCase();
    login.setSb(settings.m_httpProxyLogin);
    password.setSecure(true);
    password.setSb(settings.m_httpProxyPassword);

    log.logDataSb("proxyAuthMethod", method);
    log.logDataSb("proxyHostname", proxyHost);
    log.logDataUint32("proxyPort", proxyPort);
    if (method.length() == 0)
        log.logInfo("No proxy authentication method specified.");
    else
        log.logDataSb("proxyAuthMethod", method);
    if (login.length() == 0)
        log.logInfo("proxyUsername is empty");
    else
        log.logDataSb("proxyUsername", login);
    if (password.length() == 0)
        log.logInfo("proxyPassword is empty");
    else if (isDefaultWord(password))
        log.logInfo("proxyPassword is default");

    if (proxyPort == 0 || proxyHost.length() == 0) {
        log.logError("No HTTP proxy hostname and/or port");
        return false;
    }

    HttpProxyConnectState state;
    auto finish = [&](bool ok) {
        log.logInfo(ok ? "HTTP proxy connect success" : "HTTP proxy connect failed");
        return ok;
    };

    bool connectNeeded = true;
    if (method.equals("ntlm") || method.equals("negotiate")) {
        const bool ok = proxyConnectNtlm(method, proxyHost, proxyPort, targetHost, targetPort, login, password,
                                         settings.m_httpProxyDomain, sock, waitMs, settings, params, log, state);
        if (!(ok && tls && state.proxyQuirk)) {
            log.logInfo(ok ? "NTLM proxy connect success" : "NTLM proxy connect failed");
            return ok;
        }
        state.ntlmDone = true;
        sock.closeSocket();
        log.logInfo("NTLM proxy connect success");
    }

    for (;;) {
        if (connectNeeded && !sock.connectSocket(proxyHost, proxyPort, settings, params, log)) {
            log.logError("Failed to connect to HTTP proxy server.");
            return false;
        }
        connectNeeded = true;

        orvane::StringBuffer req;
        req.setSecure(true);
        const bool basic = !state.ntlmDone && method.equalsNoCase("basic") && login.length() != 0;
        if (basic) {
            DataBuffer cred;
            cred.m_secure = 1;
            cred.appendSb(login);
            cred.appendByte(static_cast<unsigned char>(0x3a));
            cred.appendSb(password);
            orvane::StringBuffer value;
            value.setSecure(true);
            DataBuffer::encodeBytes("base64", cred.getData(), cred.getSize(), value);
            buildConnectRequest(targetHost, targetPort, value.getString(), req);
        } else {
            buildConnectRequest(targetHost, targetPort, nullptr, req);
        }
        logRequest("connectRequest", req, log);
        if (!sock.sendSb(req, kProxySendChunk, false, waitMs, log, params)) {
            log.logError("Failed to send CONNECT request.");
            return false;
        }

        orvane::StringBuffer header;
        DataBuffer raw;
        if (!readHeader(sock, waitMs, params, log, header, raw)) {
            log.logError("Failed to read CONNECT response.");
            return false;
        }
        orvane::StringBuffer shown;
        shown.setSb(header);
        maskHeaderFieldValues(shown, "Proxy-Authenticate");
        shown.trimWhitespace();
        log.logDataSb("connectResponseHeader", shown);

        orvane::StringBuffer responseText;
        responseText.setSb(header);
        if (!consumeBody(sock, header, waitMs, params, log, responseText, true))
            return false;

        orvane::StringBuffer first;
        firstLineOf(responseText, first);
        log.logDataSb("firstLine", first);

        if (!isStatus(first, "407")) {
            if (!isStatus(first, "200")) {
                log.logError("Non-success CONNECT response.");
                log.logDataSb("firstResponseLine", first);
                return finish(false);
            }
            return finish(true);
        }

        params.setConnectFailReason(ConnectFailReason::HttpProxyAuth);
        log.logInfo("Proxy authentication is required.");
        orvane::StringBuffer part;
        part.setSb(header);
        part.chopAtSubstring("\r\n\r\n", false);
        maskHeaderFieldValues(part, "Proxy-Authenticate");
        log.logDataSb("proxyResponseHeader", part);
        // The offers are read from the unmasked header, its white space runs collapsed.
        orvane::StringBuffer offers;
        offers.setSb(header);
        offers.collapseWhitespace();
        const bool basicOffered = offers.containsSubstringNoCase("Proxy-Authenticate: Basic");
        if (basicOffered)
            log.logInfo("The server supports the Basic proxy authentication method.");
        if (offers.containsSubstringNoCase("Proxy-Authenticate: NTLM"))
            log.logInfo("The server supports the NTLM proxy authentication method.");
        if (offers.containsSubstringNoCase("Proxy-Authenticate: Negotiate"))
            log.logInfo("The server supports the Negotiate proxy authentication method.");
        const bool isa = offers.containsSubstring("ISA Server requires authorization");

        if (login.length() == 0 || isDefaultWord(login) || method.equals("ntlm") || method.equals("negotiate") ||
            !basicOffered) {
            log.logInfo("Re-trying with NTLM proxy authentication...");
            const bool ok = proxyConnectNtlm(method, proxyHost, proxyPort, targetHost, targetPort, login, password,
                                             settings.m_httpProxyDomain, sock, waitMs, settings, params, log, state);
            if (!(ok && tls && (state.proxyQuirk || isa) && !state.reconnected))
                return finish(ok);
            state.ntlmDone = true;
            sock.closeSocket();
        } else {
            method.setString("Basic");
            if (state.reconnected)
                return finish(false);
            log.logInfo("Re-sending with Basic Authorization header...");
        }
        // A new connection to the proxy, then the CONNECT again.
        sock.closeSocket();
        state.reconnected = true;
    }
}
