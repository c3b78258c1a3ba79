# A paramiko server on 127.0.0.1 for the version exchange and the first KEXINIT: it accepts
# connections, runs paramiko's server-side transport (which sends its version line and its
# KEXINIT), and writes the client's version line to LOGFILE.N for the Nth connection.
#   SshParamikoPeer.py PORTFILE LOGFILE
import sys

import paramiko

from SshPeerListen import serve_forever, write_whole


def serve(conn, log_file, n, host_key):
    t = paramiko.Transport(conn)
    t.add_server_key(host_key)
    try:
        t.start_server(server=paramiko.ServerInterface())
    except Exception:
        pass
    write_whole("%s.%d" % (log_file, n), (t.remote_version or "") + "\n")
    t.close()


def main():
    port_file, log_file = sys.argv[1:3]
    host_key = paramiko.RSAKey.generate(2048)
    serve_forever(port_file, lambda conn, address, n: serve(conn, log_file, n, host_key))


main()
