#!/usr/bin/env python3
"""A loopback HTTPS server for the transport's certificate checks.

Usage: tls_server.py CERT KEY [CERT KEY ...]
Listens on 127.0.0.1 once per certificate and key, prints the ports on one line, then
answers every request with "200 OK" and the body "ok" until its parent closes its
standard input or a minute has passed. Handshakes the client refuses are ignored."""

import select
import socket
import ssl
import sys
import time


def main():
    args = sys.argv[1:]
    servers = {}
    for cert, key in zip(args[0::2], args[1::2]):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.bind(("127.0.0.1", 0))
        sock.listen(8)
        servers[sock] = context
    print(" ".join(str(s.getsockname()[1]) for s in servers), flush=True)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        ready, _, _ = select.select(list(servers) + [sys.stdin], [], [], 1)
        if sys.stdin in ready and not sys.stdin.buffer.read1(1):
            return
        for sock in ready:
            if sock is sys.stdin:
                continue
            conn, _ = sock.accept()
            conn.settimeout(5)
            try:
                tls = servers[sock].wrap_socket(conn, server_side=True)
                head = b""
                while b"\r\n\r\n" not in head:
                    piece = tls.recv(4096)
                    if not piece:
                        break
                    head += piece
                tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
                tls.close()
            except (ssl.SSLError, OSError):
                conn.close()


if __name__ == "__main__":
    main()
