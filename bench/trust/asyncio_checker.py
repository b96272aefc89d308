#!/usr/bin/env python3
"""The baseline of the end-to-end bench: the same full exchange with Python's asyncio.

For each proxy address: connect, then (socks5) greeting, CONNECT by host name and the GET
through the tunnel, or (http) the GET in absolute form; the proxy passes when the answer is
2xx and its body holds the verify string. Prints "checked N working W seconds S".
"""
import argparse
import asyncio
import struct
import time


async def check(address, args):
    reader = writer = None
    try:
        reader, writer = await asyncio.wait_for(
            asyncio.open_connection(address, args.port), args.connect_timeout)
        host, port = args.target.rsplit(":", 1)
        if args.kind == "socks5":
            writer.write(b"\x05\x01\x00")
            if await reader.readexactly(2) != b"\x05\x00":
                return False
            name = host.encode()
            writer.write(b"\x05\x01\x00\x03" + bytes([len(name)]) + name +
                         struct.pack(">H", int(port)))
            reply = await reader.readexactly(10)
            if reply[1] != 0:
                return False
            line = f"GET {args.path} HTTP/1.1\r\n"
        else:
            line = f"GET http://{args.target}{args.path} HTTP/1.1\r\n"
        writer.write((line + f"Host: {args.target}\r\nConnection: close\r\n\r\n").encode())
        head = await reader.readuntil(b"\r\n\r\n")
        if not head.split(b" ", 2)[1].startswith(b"2"):
            return False
        body = await reader.read()
        return args.verify.encode() in body
    except (OSError, asyncio.IncompleteReadError, asyncio.LimitOverrunError, IndexError,
            asyncio.TimeoutError):
        return False
    finally:
        if writer:
            writer.close()


async def main(args):
    addresses = [line.strip() for line in open(args.addresses) if line.strip()]
    limit = asyncio.Semaphore(args.workers)

    async def bounded(address):
        async with limit:
            return await asyncio.wait_for(check(address, args), args.check_timeout)

    start = time.monotonic()
    results = await asyncio.gather(*(bounded(a) for a in addresses), return_exceptions=True)
    seconds = time.monotonic() - start
    working = sum(1 for r in results if r is True)
    print(f"checked {len(addresses)} working {working} seconds {seconds:.4f}")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--kind", choices=["socks5", "http"], required=True)
    parser.add_argument("--addresses", required=True, help="file, one proxy address a line")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--target", required=True, help="host:port of the verify page")
    parser.add_argument("--path", default="/")
    parser.add_argument("--verify", required=True)
    parser.add_argument("--workers", type=int, default=30)
    parser.add_argument("--connect-timeout", type=float, default=5.0)
    parser.add_argument("--check-timeout", type=float, default=45.0)
    asyncio.run(main(parser.parse_args()))
