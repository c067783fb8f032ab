#!/usr/bin/env python3
"""A loopback CONNECT proxy for the datasheet download tests.

Usage: connect_proxy.py LOG
Prints its port, then for each connection reads a CONNECT head, notes its first line in
LOG, answers "200 Connection established" and, a moment later, relays bytes both ways."""

import socket
import sys
import threading
import time


def pump(source, sink):
    try:
        while True:
            piece = source.recv(65536)
            if not piece:
                break
            sink.sendall(piece)
    except OSError:
        pass
    for s in (source, sink):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(conn, log):
    head = b""
    while b"\r\n\r\n" not in head:
        piece = conn.recv(4096)
        if not piece:
            conn.close()
            return
        head += piece
    line = head.split(b"\r\n")[0]
    with open(log, "ab") as out:
        out.write(line + b"\n")
    parts = line.split(b" ")
    if len(parts) != 3 or parts[0] != b"CONNECT":
        conn.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
        conn.close()
        return
    host, _, port = parts[1].rpartition(b":")
    upstream = socket.create_connection((host.decode(), int(port)))
    conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
    # A real proxy's tunnel opens with some delay; the client's handshake waits for it.
    time.sleep(0.3)
    threading.Thread(target=pump, args=(upstream, conn), daemon=True).start()
    pump(conn, upstream)


def main():
    log = sys.argv[1]
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    print(server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn, log), daemon=True).start()


if __name__ == "__main__":
    main()
