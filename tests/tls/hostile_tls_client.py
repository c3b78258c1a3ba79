# A TLS 1.2 client that breaks the rules on purpose, for the server tests: it offers one RSA
# suite, reads the server's flight, and then sends what the case asks for. It prints the
# server's answer as "alert <level> <description>", "closed" or "data <n>".
#
#   hostile_tls_client.py PORT CASE[,CASE...] CERT.pem KEY.pem
#
# One connection per case, one answer line each, in order.
# Cases:
#   cv-wrong-transcript  Certificate, RSA ClientKeyExchange, a CertificateVerify signed over
#                        bytes other than the transcript
#   cv-missing           Certificate, ClientKeyExchange, ChangeCipherSpec, no CertificateVerify
#   premaster-good       a well-formed encrypted pre-master secret, then ChangeCipherSpec and a
#                        Finished record the server cannot authenticate
#   premaster-forged     the same with a ciphertext whose PKCS#1 block is not valid
import os
import socket
import struct
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding

port, cases, cert_path, key_path = int(sys.argv[1]), sys.argv[2].split(","), sys.argv[3], sys.argv[4]
cert_pem = open(cert_path, "rb").read()
client_cert = x509.load_pem_x509_certificate(cert_pem).public_bytes(serialization.Encoding.DER)
client_key = serialization.load_pem_private_key(open(key_path, "rb").read(), None)

sock = None
transcript = b""


def record(ctype, body):
    sock.sendall(struct.pack(">BHH", ctype, 0x0303, len(body)) + body)


def hs(mtype, body):
    global transcript
    msg = struct.pack(">B", mtype) + len(body).to_bytes(3, "big") + body
    transcript += msg
    return msg


def v(n, b):
    return len(b).to_bytes(n, "big") + b


def read_exact(n):
    out = b""
    while len(out) < n:
        chunk = sock.recv(n - len(out))
        if not chunk:
            return None
        out += chunk
    return out


def read_record():
    head = read_exact(5)
    if head is None:
        return None, None
    ctype, _, length = struct.unpack(">BHH", head)
    return ctype, read_exact(length)


def answer():
    """What the server says after our flight."""
    try:
        ctype, body = read_record()
    except (ConnectionResetError, socket.timeout):
        return "closed"
    if ctype is None:
        return "closed"
    if ctype == 21:
        return "alert %d %d" % (body[0], body[1])
    return "data %d" % len(body)


def run(case):
    global sock, transcript
    sock = socket.create_connection(("127.0.0.1", port), timeout=20)
    transcript = b""
    hello = struct.pack(">H", 0x0303) + os.urandom(32) + v(1, b"") + v(2, struct.pack(">H", 0x002F)) + v(1, b"\x00")
    record(22, hs(1, hello))

    # The server's flight up to ServerHelloDone.
    buf = b""
    server_cert = None
    done = False
    while not done:
        ctype, body = read_record()
        if ctype != 22:
            return "unexpected record %s" % ctype
        buf += body
        while len(buf) >= 4:
            mlen = int.from_bytes(buf[1:4], "big")
            if len(buf) < 4 + mlen:
                break
            msg, buf = buf[: 4 + mlen], buf[4 + mlen:]
            transcript += msg
            if msg[0] == 11:
                first_len = int.from_bytes(msg[7:10], "big")
                server_cert = x509.load_der_x509_certificate(msg[10:10 + first_len])
            if msg[0] == 14:
                done = True

    premaster = b"\x03\x03" + os.urandom(46)
    encrypted = server_cert.public_key().encrypt(premaster, padding.PKCS1v15())
    if case == "premaster-forged":
        # A number below the modulus whose block cannot be PKCS#1 type 2.
        encrypted = b"\x00" + os.urandom(len(encrypted) - 1)

    out = b""
    if case.startswith("cv-"):
        out += hs(11, v(3, v(3, client_cert)))
    out += hs(16, v(2, encrypted))
    if case == "cv-wrong-transcript":
        signed = client_key.sign(transcript + b"extra", padding.PKCS1v15(), hashes.SHA256())
        out += hs(15, b"\x04\x01" + v(2, signed))
    record(22, out)
    if case != "cv-wrong-transcript":
        record(20, b"\x01")
        # A Finished the server reads under keys we do not share (IV, ciphertext, MAC: 64 bytes).
        record(22, os.urandom(64))
    result = answer()
    sock.close()
    return result


for c in cases:
    print(run(c), flush=True)
