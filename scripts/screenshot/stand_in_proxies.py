#!/usr/bin/env python3
"""Stand-in proxies for the screenshot: HTTP proxies and SOCKS5 proxies on loopback that answer
every request themselves with a page holding the default verify strings, each after its own
delay so that the list shows different times. Runs until killed."""
import socket
import sys
import threading
import time

PAGE = (b"<html><body>Microsoft Corporation My MSN Intel Corporation "
        b"Massachusetts Institute of Technology IBM United States</body></html>")
ANSWER = (b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n"
          b"Connection: close\r\n\r\n" % len(PAGE)) + PAGE


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return None
        data += chunk
    return data


def http_proxy(conn, delay):
    if read_head(conn) is not None:
        time.sleep(delay)
        conn.sendall(ANSWER)


def socks5_proxy(conn, delay):
    greeting = conn.recv(257)
    if not greeting or greeting[0] != 5:
        return
    conn.sendall(b"\x05\x00")
    request = conn.recv(300)
    if len(request) < 5 or request[1] != 1:
        return
    conn.sendall(b"\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x50")
    http_proxy(conn, delay)


def serve(address, port, handler, delay):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, port))
    listener.listen(64)
    while True:
        conn, _ = listener.accept()

        def run(c=conn):
            with c:
                try:
                    handler(c, delay)
                except OSError:
                    pass

        threading.Thread(target=run, daemon=True).start()


def main():
    kinds = {"http": http_proxy, "socks5": socks5_proxy}
    for spec in sys.argv[1:]:  # kind:address:port:delay
        kind, address, port, delay = spec.split(":")
        threading.Thread(target=serve, args=(address, int(port), kinds[kind], float(delay)),
                         daemon=True).start()
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
