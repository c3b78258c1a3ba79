// Log texts of socket error numbers and connect-fail reasons, and the error class that the
// layers above read from the parameters.
#include "foundation/LogBase.h"
#include "net/OrvaneSocket.h"

namespace {

struct ErrorText {
    SockErr code;
    const char *text;
};

const ErrorText kErrorTexts[] = {
    {SockErr::Access, "WSAEACCES An attempt was made to access a socket in a way forbidden by its access permissions."},
    {SockErr::Invalid, "WSAEINVAL An invalid argument was supplied."},
    {SockErr::TooManyFiles, "WSAEMFILE No more socket descriptors are available."},
    {SockErr::WouldBlock, "WSAEWOULDBLOCK The socket would block."},
    {SockErr::InProgress, "WSAEINPROGRESS A blocking Windows Sockets 1.1 call is in progress, or the service "
                          "provider is still processing a callback function."},
    {SockErr::ProtoType, "WSAEPROTOTYPE The specified protocol is the wrong type for this socket."},
    {SockErr::ProtoNoSupport, "WSAEPROTONOSUPPORT The specified protocol is not supported."},
    {SockErr::SockTypeNoSupport,
     "WSAESOCKTNOSUPPORT The specified socket type is not supported in this address family."},
    {SockErr::AfNoSupport, "WSAEAFNOSUPPORT The specified address family is not supported."},
    {SockErr::AddrInUse, "WSAEADDRINUSE Only one usage of each socket address (protocol/network address/port) is "
                         "normally permitted."},
    {SockErr::AddrNotAvail, "WSAEADDRNOTAVAIL Cannot assign requested address."},
    {SockErr::NetDown, "WSAENETDOWN The network subsystem or the associated service provider has failed."},
    {SockErr::NetUnreach, "WSAENETUNREACH A socket operation was attempted to an unreachable network."},
    {SockErr::ConnAborted,
     "WSAECONNABORTED An established connection was aborted by the software in your host machine."},
    {SockErr::ConnReset, "WSAECONNRESET An existing connection was forcibly closed by the remote host."},
    {SockErr::NoBufs, "WSAENOBUFS No buffer space is available. The socket cannot be created."},
    {SockErr::NotConn,
     "WSAENOTCONN A request to send or receive data was disallowed because the socket is not connected."},
    {SockErr::TimedOut, "WSAETIMEDOUT A connection attempt failed because the connected party did not properly respond "
                        "after a period of time, or established connection failed because connected host has failed "
                        "to respond."},
    {SockErr::ConnRefused,
     "WSAECONNREFUSED No connection could be made because the target machine actively refused it."},
    {SockErr::NotInitialised, "WSANOTINITIALISED A successful WSAStartup must occur before using this function."},
    {SockErr::ProviderFailedInit, "WSAEPROVIDERFAILEDINIT The requested service provider could not be loaded or "
                                  "initialized."},
    {SockErr::HostNotFound, "WSAHOST_NOT_FOUND No such host is known."},
    {SockErr::NoData, "WSANO_DATA The requested name is valid, but no data of the requested type was found."},
};

const char *kFurtherReading =
    "The operating system's socket error documentation describes the usual causes of this error.";

}  // namespace

void logSocketError(uint32_t code, SocketParams *params, LogBase &log)
{
    if (params) {
        SocketErrorClass c = SocketErrorClass::Other;
        if (code == sockErrNum(SockErr::WouldBlock))
            c = SocketErrorClass::WouldBlock;
        else if (code == sockErrNum(SockErr::ConnAborted))
            c = SocketErrorClass::ConnAborted;
        else if (code == sockErrNum(SockErr::ConnReset))
            c = SocketErrorClass::ConnReset;
        params->m_socketErrorClass = static_cast<uint32_t>(c);
    }
    if (code == 0) {
        if (log.m_verbose)
            log.logInfo("No socket error. (errno=0)");
        return;
    }
    for (const ErrorText &e : kErrorTexts) {
        if (sockErrNum(e.code) != code)
            continue;
        log.logData("SocketError", e.text);
        switch (e.code) {
        case SockErr::WouldBlock:
        case SockErr::ConnAborted:
        case SockErr::ConnReset: log.logInfo(kFurtherReading); break;
        case SockErr::NoData:
            log.logInfo(
                "WSANO_DATA typically indicates a problem with DNS -- possibly a missing CNAME record for the host.");
            break;
        case SockErr::ProviderFailedInit: startupWSA(log); break;
        default: break;
        }
        return;
    }
    orvane::StringBuffer text("Error 0x");
    text.appendHexValue(code, true, 0);
    log.logData("SocketError", text.getString());
    log.logError("Check to make sure the connection is not blocked by a firewall or anti-virus port filtering.");
}

uint32_t logLastSocketError(SocketParams *params, LogBase &log)
{
    const uint32_t code = socketApi().lastError();
    logSocketError(code, params, log);
    return code;
}

void logConnectFailReason(uint32_t code, LogBase &log)
{
    switch (static_cast<ConnectFailReason>(code)) {
    case ConnectFailReason::EmptyHostname: log.logData("ConnectFailReason", "Empty hostname"); return;
    case ConnectFailReason::DnsFailed: log.logData("ConnectFailReason", "DNS lookup failed"); return;
    case ConnectFailReason::DnsTimeout: log.logData("ConnectFailReason", "DNS timeout"); return;
    case ConnectFailReason::AppAborted: log.logData("ConnectFailReason", "App aborted in event callback"); return;
    case ConnectFailReason::InternalError: log.logData("ConnectFailReason", "Internal error"); return;
    case ConnectFailReason::Timeout:
        log.logData("ConnectFailReason", "Timeout");
        log.logError("A few possible causes for a connection timeout are:");
        log.logError(
            "- The remote host is not reachable (perhaps a firewall is blocking the connection on the remote end).");
        log.logError("- Your ISP is blocking the outbound connection (this is common for SMTP port 25).");
        log.logError(
            "- If your timeout is too short, then maybe the server is just too slow to accept the connection.");
        return;
    case ConnectFailReason::Rejected:
        log.logData("ConnectFailReason", "Connection rejected");
        log.logError("A few possible causes for a connection being rejected are:");
        log.logError("- A firewall (software or hardware), such as Windows Firewall, is blocking the connection .");
        log.logError("- Nothing is listening at the remote host:port");
        return;
    case ConnectFailReason::NoServerCert: log.logData("ConnectFailReason", "No server certificate"); return;
    case ConnectFailReason::ServerCertValidation:
        log.logData("ConnectFailReason", "Server certificate validation failed");
        return;
    case ConnectFailReason::AppCertRequirement:
        log.logData("ConnectFailReason", "App-defined server certificate requirements failure");
        return;
    default: break;
    }
    orvane::StringBuffer n;
    n.appendUint(code);
    log.logData("ConnectFailReason", n.getString());
}
