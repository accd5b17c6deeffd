#!/usr/bin/python3
"""An unpaired device on the network that makes the receiver hold what it can, without ever
finishing a request, from an address of its own (127.0.0.2): PAIRINGS connections to the
pairing start route, each announcing the largest body that route reads (64 KiB), and OFFERS
connections to the offer route, each announcing a 1 MiB offer, all sending their body one
byte a second; and HEADS connections,
each from an address of its own (127.1.0.1, 127.1.0.2, ...), each sending a request head of
LINES empty header lines ("a:") that it never ends. A connection the receiver closes or
refuses is opened again at once, as an attacker would.

    hostile-senders.py PORT PAIRINGS OFFERS SECONDS [HEADS [LINES]]

Prints "ready" once every connection has sent its head, then runs for SECONDS and prints what
it saw: connections opened, answers by status, closes.
"""
import collections
import selectors
import socket
import ssl
import sys
import time

PAIR_BODY = 65_536
OFFER_BODY = 1_048_576
DEVICE = "e" * 64


def main():
    port, pairings, offers, seconds = (int(argument) for argument in sys.argv[1:5])
    heads = int(sys.argv[5]) if len(sys.argv) > 5 else 0
    lines = int(sys.argv[6]) if len(sys.argv) > 6 else 13_100
    unfinished = b"POST /v1/transfers HTTP/1.1\r\nHost: velto\r\n" + b"a:\r\n" * lines
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    selector = selectors.DefaultSelector()
    seen = collections.Counter()

    def head(target, length):
        return (f"POST {target} HTTP/1.1\r\nHost: velto\r\nX-Velto-Id: {DEVICE}\r\n"
                f"X-Velto-Name: Hostile\r\nX-Velto-Platform: windows\r\n"
                f"Content-Type: application/json\r\nContent-Length: {length}\r\n\r\n").encode()

    # Connections to open again: the receiver refused or closed them.
    again = []

    def open_one(kind):
        # A head sender is known by its number, which gives its address.
        number = kind[1] if isinstance(kind, tuple) else None
        name = "head" if number is not None else kind
        try:
            if number is None:
                # The device is another machine than the user's phone, which sends from 127.0.0.1.
                raw = socket.create_connection(("127.0.0.1", port), source_address=("127.0.0.2", 0))
            else:
                raw = socket.create_connection(("127.0.0.1", port), timeout=5,
                                               source_address=(f"127.1.{number // 250}.{number % 250 + 1}", 0))
            connection = context.wrap_socket(raw, server_hostname="velto")
            connection.settimeout(5)
            if name == "pairing":
                connection.sendall(head("/v2/pair/start", PAIR_BODY) + b"{")
            elif name == "offer":
                connection.sendall(head("/v1/transfers", OFFER_BODY) + b"{")
            else:
                connection.sendall(unfinished)
        except OSError:
            seen["refused while sending " + name] += 1
            again.append(kind)
            return None
        connection.setblocking(False)
        selector.register(connection, selectors.EVENT_READ, kind)
        seen["opened " + name] += 1
        return connection

    trickling = [connection for connection in (open_one("offer") for _ in range(offers)) if connection]
    trickling += [connection for connection in (open_one("pairing") for _ in range(pairings)) if connection]
    for number in range(heads):
        open_one(("head", number))
    print("ready", flush=True)

    end = time.monotonic() + seconds
    next_byte = time.monotonic() + 1
    while time.monotonic() < end:
        for key, _ in selector.select(timeout=0.2):
            connection, kind = key.fileobj, key.data
            name = "head" if isinstance(kind, tuple) else kind
            try:
                data = connection.recv(4096)
            except ssl.SSLWantReadError:
                continue
            except OSError:
                data = b""
            if data.startswith(b"HTTP/1.1 "):
                seen[f"{name} answered {data[9:12].decode()}"] += 1
            if not data or data.startswith(b"HTTP/1.1 "):
                selector.unregister(connection)
                connection.close()
                if connection in trickling:
                    trickling.remove(connection)
                seen["closed " + name] += 1
                again.append(kind)
        for kind in again[:]:
            again.remove(kind)
            replacement = open_one(kind)
            if replacement and not isinstance(kind, tuple):  # a head has no body to trickle
                trickling.append(replacement)
        if time.monotonic() >= next_byte:
            next_byte += 1
            for connection in trickling:
                try:
                    connection.send(b" ")
                except OSError:
                    pass
    print("; ".join(f"{name}: {count}" for name, count in sorted(seen.items())), flush=True)


if __name__ == "__main__":
    main()
