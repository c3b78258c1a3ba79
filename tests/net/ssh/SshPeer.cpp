// See SshPeer.h.
#include "SshPeer.h"

#include <cstring>

#include "foundation/StringBuffer.h"
#include "net/_clsTcp.h"
#include "net/ssh/SshChannel.h"
#include "net/ssh/SshTransport.h"
#include "support/PythonPeer.h"
#include "support/ScriptServer.h"
#include "support/TestSupport.h"

namespace sshpeer {

const std::string &paramikoPython()
{
    static const std::string found = [] {
        for (const char *candidate : {"/usr/bin/python3", "python3"})
            if (testsupport::runCommand(std::string(candidate) + " -c 'import paramiko' 2>/dev/null").exitCode == 0)
                return std::string(candidate);
        return std::string();
    }();
    return found;
}

std::vector<std::string> runPython(const std::string &script, const std::string &input, bool *ok)
{
    *ok = false;
    if (paramikoPython().empty())
        return {};
    // The shared runner starts the first python3 on PATH; it hands the script on to the one
    // that has paramiko, with standard input and output unchanged.
    const std::string wrapper = "import os\nos.execvp('" + paramikoPython() + "', ['" + paramikoPython() + "', '-c', \"exec(bytes.fromhex('" +
                                testsupport::toHex(script.data(), script.size()) + "').decode())\"])\n";
    return pypeer::runLines(wrapper, input, ok);
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    size_t n = 0;
    for (const Bytes &p : parts)
        n += p.size();
    Bytes out(n);
    size_t at = 0;
    for (const Bytes &p : parts) {
        if (!p.empty())
            std::memcpy(out.data() + at, p.data(), p.size());
        at += p.size();
    }
    return out;
}

Bytes sshString(const Bytes &v)
{
    const uint32_t n = (uint32_t)v.size();
    return cat({Bytes{(unsigned char)(n >> 24), (unsigned char)(n >> 16), (unsigned char)(n >> 8), (unsigned char)n}, v});
}

Bytes sshString(const std::string &v) { return sshString(Bytes(v.begin(), v.end())); }

int32_t openDirectTcpip(SshTransport &t, uint32_t port, uint32_t idleMs, uint32_t &reason, SocketParams &params,
                        LogBase &log)
{
    SshChannel *ch = createSshChannel();
    ch->m_kind = kSshChannelKindDirectTcpip;
    ch->m_typeName.setString("direct-tcpip");
    ch->m_targetHost.setString("127.0.0.1");
    ch->m_targetPort = port;
    SshReadParams rp;
    rp.m_idleTimeoutMs = idleMs;
    uint32_t type = 0;
    int32_t num = -1;
    reason = 0;
    orvane::StringBuffer text;
    bool disconnected = false;
    if (!t.sshTransportOpenChannel(ch, type, num, reason, text, rp, params, log, disconnected))
        return -1;
    return num;
}

bool startStrictKexPeer(testsupport::ScriptServer &server, const std::vector<std::string> &rows)
{
    std::vector<std::string> args = {server.portFile().string(), server.logFile().string()};
    args.insert(args.end(), rows.begin(), rows.end());
    return server.startFile(std::string(ORVANE_SOURCE_DIR) + "/tests/net/ssh/SshStrictKexPeer.py", args,
                            paramikoPython());
}

bool connectLoopback(SshTransport &t, uint32_t port, uint32_t idleMs, SocketParams &params, LogBase &log)
{
    _clsTcp tcp;
    orvane::StringBuffer host("127.0.0.1");
    t.setIdleTimeoutMs(idleMs);
    return t.connect(host, port, tcp, params, log);
}

}  // namespace sshpeer
