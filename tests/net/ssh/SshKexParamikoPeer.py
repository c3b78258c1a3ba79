# A paramiko server for the key exchange and user authentication: connection N runs with row N
# of the arguments ("kex,hostKeyType"), accepts user "tester" with password "s3cret-Pa55", and
# writes each row's host-key blob (hex) to PORTFILE.hostkey.N before it listens.
#   SshKexParamikoPeer.py PORTFILE ROW...
import os
import socket
import sys
import threading

import paramiko


class Server(paramiko.ServerInterface):
    def get_allowed_auths(self, username):
        return "password"

    def check_auth_password(self, username, password):
        if username == "tester" and password == "s3cret-Pa55":
            return paramiko.AUTH_SUCCESSFUL
        return paramiko.AUTH_FAILED


def host_key(kind):
    if kind == "ssh-ed25519":
        path = os.path.join(os.path.dirname(sys.argv[1]), "ed25519_host")
        if not os.path.exists(path):
            os.system("ssh-keygen -q -t ed25519 -N '' -f '%s' </dev/null" % path)
        return paramiko.Ed25519Key.from_private_key_file(path)
    if kind.startswith("ecdsa"):
        return paramiko.ECDSAKey.generate(bits=int(kind[-3:]))
    return paramiko.RSAKey.generate(2048)


def serve(conn, kex, key):
    t = paramiko.Transport(conn)
    t.get_security_options().kex = (kex,)
    t.add_server_key(key)
    try:
        t.start_server(server=Server())
        t.accept(20)
    except Exception:
        pass
    finally:
        import time
        time.sleep(0.5)
        t.close()


def main():
    paramiko.util.log_to_file(sys.argv[1] + ".paramiko.log")
    # Group exchange needs the moduli file; without it paramiko drops the gex methods.
    paramiko.Transport.load_server_moduli()
    port_file, rows = sys.argv[1], [r.split(",") for r in sys.argv[2:]]
    keys = []
    for n, (kex, kind) in enumerate(rows):
        key = host_key(kind)
        keys.append(key)
        with open("%s.hostkey.%d" % (port_file, n), "w") as f:
            f.write(key.asbytes().hex())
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
        kex, _ = rows[n % len(rows)]
        threading.Thread(target=serve, args=(conn, kex, keys[n % len(rows)]), daemon=True).start()
        n += 1


main()
