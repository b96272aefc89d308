#!/usr/bin/env python3
"""Baseline checker: the same exchanges as the check run's raw probes, on asyncio.

usage: asyncio_checker.py MODE LIST CONCURRENCY TIMEOUT_S [VERIFY_URL VERIFY_STRING]
MODE http: GET VERIFY_URL through each proxy; working when the answer is 2xx and holds the
string. MODE socks5: the greeting (no authentication or user/password offered); working when
the proxy chooses a method it offered. LIST: one address:port a line. Prints "working N of M".
"""
import asyncio
import sys


async def probe_http(host, port, url, verify, timeout):
    reader, writer = await asyncio.wait_for(asyncio.open_connection(host, port), timeout)
    try:
        target = url.split("/", 3)[2].split(":")[0]
        writer.write(f"GET {url} HTTP/1.1\r\nHost: {target}\r\nConnection: close\r\n"
                     "User-Agent: asyncio-checker\r\n\r\n".encode())
        answer = await asyncio.wait_for(reader.read(-1), timeout)
        return answer.split(b" ", 2)[1:2] and answer.split(b" ", 2)[1].startswith(b"2") \
            and verify.encode() in answer
    finally:
        writer.close()


async def probe_socks5(host, port, timeout):
    reader, writer = await asyncio.wait_for(asyncio.open_connection(host, port), timeout)
    try:
        writer.write(b"\x05\x02\x00\x02")
        reply = await asyncio.wait_for(reader.readexactly(2), timeout)
        return reply[1] in (0, 2)
    finally:
        writer.close()


async def main():
    mode, path, concurrency, timeout = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
    proxies = [line.strip().rsplit(":", 1) for line in open(path) if line.strip()]
    gate = asyncio.Semaphore(concurrency)
    working = 0

    async def one(host, port):
        nonlocal working
        async with gate:
            try:
                if mode == "http":
                    ok = await probe_http(host, int(port), sys.argv[5], sys.argv[6], timeout)
                else:
                    ok = await probe_socks5(host, int(port), timeout)
            except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError):
                ok = False
            working += 1 if ok else 0

    await asyncio.gather(*(one(host, port) for host, port in proxies))
    print(f"working {working} of {len(proxies)}")


asyncio.run(main())
