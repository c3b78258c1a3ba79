# A paramiko server on 127.0.0.1 for the version exchange and the first KEXINIT: it accepts
# connections, runs paramiko's server-side transport (which sends its version line and its
# KEXINIT), and writes the client's version line to LOGFILE.N for the Nth connection.
#   SshParamikoPeer.py PORTFILE LOGFILE
import os
import socket
import sys
import threading

import paramiko


def serve(conn, log_file, n, host_key):
    t = paramiko.Transport(conn)
    t.add_server_key(host_key)
    try:
        t.start_server(server=paramiko.ServerInterface())
    except Exception:
        pass
    name = "%s.%d" % (log_file, n)
    with open(name + ".tmp", "w") as f:
        f.write((t.remote_version or "") + "\n")
    os.rename(name + ".tmp", name)
    t.close()


def main():
    port_file, log_file = sys.argv[1:3]
    host_key = paramiko.RSAKey.generate(2048)
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(8)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(srv.getsockname()[1]))
    os.rename(port_file + ".tmp", port_file)
    n = 0
    while True:
        conn, _ = srv.accept()
        threading.Thread(target=serve, args=(conn, log_file, n, host_key), daemon=True).start()
        n += 1


main()
