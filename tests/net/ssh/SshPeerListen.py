# The listener the python SSH peers share: a socket on 127.0.0.1 at a port the system picks,
# announced through PORTFILE (written whole, by a rename, so the test never reads half a
# number), and one daemon thread per accepted connection.
import os
import socket
import threading


def write_whole(path, text):
    """Writes text to path so that a reader sees nothing or all of it."""
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.rename(path + ".tmp", path)


def serve_forever(port_file, handle):
    """Calls handle(conn, address, n) in a thread for the nth connection (from 0)."""
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(8)
    write_whole(port_file, str(srv.getsockname()[1]))
    n = 0
    while True:
        conn, address = srv.accept()
        threading.Thread(target=handle, args=(conn, address, n), daemon=True).start()
        n += 1
