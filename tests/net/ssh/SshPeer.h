// Peers of the SSH tests: python3 scripts that need paramiko (Debian's python3, which has it,
// even where another python3 comes first on PATH), and ssh-keygen.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class LogBase;
class SocketParams;
class SshTransport;
namespace testsupport {
class ScriptServer;
}

namespace sshpeer {

// The python3 that can import paramiko; empty when there is none.
const std::string &paramikoPython();
// Runs the script with input on standard input; its output lines, ok false when it failed.
std::vector<std::string> runPython(const std::string &script, const std::string &input, bool *ok);

using Bytes = std::vector<unsigned char>;
// The pieces one after another.
Bytes cat(std::initializer_list<Bytes> parts);
// An SSH string: the 4-byte big-endian length, then the bytes.
Bytes sshString(const Bytes &v);
Bytes sshString(const std::string &v);

// Opens a direct-tcpip channel of t to 127.0.0.1:port, waiting up to idleMs for the answer; the
// client channel number, or -1 with the server's reason code (0 when none came) in `reason`.
int32_t openDirectTcpip(SshTransport &t, uint32_t port, uint32_t idleMs, uint32_t &reason, SocketParams &params,
                        LogBase &log);

// Starts SshStrictKexPeer.py, whose connections take the rows' settings one after another.
bool startStrictKexPeer(testsupport::ScriptServer &server, const std::vector<std::string> &rows);
// Connects t to 127.0.0.1:port with an idle timeout of idleMs.
bool connectLoopback(SshTransport &t, uint32_t port, uint32_t idleMs, SocketParams &params, LogBase &log);

}  // namespace sshpeer
