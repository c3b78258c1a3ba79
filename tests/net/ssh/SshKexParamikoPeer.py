# A paramiko server for the key exchange and user authentication: connection N runs with row N
# of the arguments ("kex,hostKeyType[,variant]"), accepts user "tester" with password
# "s3cret-Pa55", and writes each row's host-key blob (hex) to PORTFILE.hostkey.N before it
# listens. The variant "zlib" narrows the compression to "zlib" (from the first NEWKEYS on);
# the others make the server misbehave:
#   badlen     the first packet after its NEWKEYS has a corrupted length (aes128-ctr)
#   badmac     the first packet after its NEWKEYS has a corrupted MAC (hmac-sha2-256)
#   wrongsig   the exchange is signed with another key than the one it shows
#   nonecipher its KEXINIT offers only the cipher "none"
#   nonemac    its KEXINIT offers only the MAC "none"
#   newkeys    a NEWKEYS outside a key exchange during the login
#   stallauth  no answer to a password for 30 seconds
#   SshKexParamikoPeer.py PORTFILE ROW...
import os
import sys

import paramiko

from SshPeerListen import serve_forever


class Server(paramiko.ServerInterface):
    def __init__(self, transport=None, stall=False):
        self.transport = transport
        self.stall = stall

    def get_allowed_auths(self, username):
        return "password"

    def check_auth_password(self, username, password):
        if self.stall:
            import time
            time.sleep(30)
        if self.transport is not None:
            # A NEWKEYS that no key exchange asked for.
            m = paramiko.Message()
            m.add_byte(bytes([21]))
            self.transport._send_message(m)
        if username == "tester" and password == "s3cret-Pa55":
            return paramiko.AUTH_SUCCESSFUL
        return paramiko.AUTH_FAILED


def key_file(name):
    path = os.path.join(os.path.dirname(sys.argv[1]), name)
    if not os.path.exists(path):
        os.system("ssh-keygen -q -t ed25519 -N '' -f '%s' </dev/null" % path)
    return path


def host_key(kind):
    if kind == "ssh-ed25519":
        return paramiko.Ed25519Key.from_private_key_file(key_file("ed25519_host"))
    if kind.startswith("ecdsa"):
        return paramiko.ECDSAKey.generate(bits=int(kind[-3:]))
    return paramiko.RSAKey.generate(2048)


class Mismatched:
    """A host key that shows one key's blob and signs with another."""

    def __init__(self, shown, signer):
        self.shown, self.signer = shown, signer

    def sign_ssh_data(self, data, algorithm=None):
        return self.signer.sign_ssh_data(data, algorithm)

    def __getattr__(self, name):
        return getattr(self.shown, name)


def corrupt_after_newkeys(packetizer, where):
    """Flips one bit of the first packet written after the server's NEWKEYS."""
    send, write = packetizer.send_message, packetizer.write_all
    state = {"armed": False, "done": False}

    def send_message(data):
        payload = data.asbytes()
        send(data)
        if payload[:1] == bytes([21]):
            state["armed"] = True

    def write_all(out):
        if state["armed"] and not state["done"]:
            state["done"] = True
            out = bytearray(out)
            out[0 if where == "badlen" else -1] ^= 0x80
            out = bytes(out)
        write(out)

    packetizer.send_message, packetizer.write_all = send_message, write_all


def serve(conn, kex, key, fault):
    t = paramiko.Transport(conn)
    opts = t.get_security_options()
    opts.kex = (kex,)
    if fault in ("badlen", "badmac"):
        opts.ciphers = ("aes128-ctr",)
        opts.digests = ("hmac-sha2-256",)
        corrupt_after_newkeys(t.packetizer, fault)
    elif fault == "zlib":
        opts.compression = ("zlib",)
    elif fault == "nonecipher":
        t._preferred_ciphers = ("none",)
    elif fault == "nonemac":
        t._preferred_macs = ("none",)
    if fault == "wrongsig":
        key = Mismatched(key, paramiko.Ed25519Key.from_private_key_file(key_file("other_ed25519")))
    t.add_server_key(key)
    try:
        t.start_server(server=Server(t if fault == "newkeys" else None, fault == "stallauth"))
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
    port_file, rows = sys.argv[1], [(r.split(",") + [""])[:3] for r in sys.argv[2:]]
    keys = []
    for n, (kex, kind, _) in enumerate(rows):
        key = host_key(kind)
        keys.append(key)
        with open("%s.hostkey.%d" % (port_file, n), "w") as f:
            f.write(key.asbytes().hex())

    def handle(conn, address, n):
        kex, _, fault = rows[n % len(rows)]
        serve(conn, kex, keys[n % len(rows)], fault)

    serve_forever(port_file, handle)


main()
