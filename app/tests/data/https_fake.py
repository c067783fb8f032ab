#!/usr/bin/env python3
"""A loopback HTTPS server for the datasheet download tests.

Usage: https_fake.py CERT KEY LOG ANSWER...
Prints its port, then answers one connection per ANSWER file with that file's raw bytes
(status line, headers and body as written), noting each request head in LOG. After an
ANSWER whose file name ends in ".stall" the connection is held open, silent, until the
client closes it."""

import socket
import ssl
import sys


def main():
    cert, key, log, answers = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    print(server.getsockname()[1], flush=True)
    for answer in answers:
        conn, _ = server.accept()
        try:
            tls = context.wrap_socket(conn, server_side=True)
            head = b""
            while b"\r\n\r\n" not in head:
                piece = tls.recv(4096)
                if not piece:
                    break
                head += piece
            with open(log, "ab") as out:
                out.write(head.split(b"\r\n\r\n")[0] + b"\n----\n")
            with open(answer, "rb") as f:
                tls.sendall(f.read())
            if answer.endswith(".stall"):
                while tls.recv(4096):
                    pass
            tls.close()
        except (ssl.SSLError, OSError):
            conn.close()


if __name__ == "__main__":
    main()
