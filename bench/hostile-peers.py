#!/usr/bin/python3
"""Hosts on the network, and a paired device gone bad, that make the receiver hold what they
can, on loopback only. One mode per run:

    hostile-peers.py silent PORT HOSTS SECONDS
        HOSTS addresses (127.3.0.1, 127.3.0.2, ...) each hold one TCP connection that never
        starts TLS; one the receiver closes is opened again at once, as a flooder would.
    hostile-peers.py idle PORT HOSTS SECONDS
        HOSTS addresses (127.4.0.1, ...) each hold one TLS connection that sends no request;
        reopened likewise.
    hostile-peers.py churn PORT HOSTS HOLD SECONDS
        HOSTS addresses (127.5.0.1, ...) each open one TCP connection that sends nothing, close it
        after HOLD seconds and open the next at once: handshakes that never stall.
    hostile-peers.py trickle PORT HOSTS PER SECONDS
        HOSTS addresses (127.6.0.1, ...) each hold PER TCP connections, each sending a
        ClientHello's first bytes, one byte every half second; one the receiver closes is
        opened again at once.
    hostile-peers.py stolen PORT COUNT HOSTS DEVICE TOKEN SECONDS
        COUNT TLS connections from HOSTS addresses (127.7.0.1, ...), each pipelining eight
        "GET /v1/info" with the paired device DEVICE's stolen bearer TOKEN, then idle; one the
        receiver closes is opened again at once.
    hostile-peers.py offers PORT COUNT FILES DEVICE TOKEN
        The paired device DEVICE (its bearer TOKEN) offers COUNT transfers of FILES files each
        on four keep-alive connections and never uploads a byte of them.
    hostile-peers.py clipboard PORT COUNT DEVICE TOKEN SECONDS
        The paired device pushes COUNT clipboard items on as many connections, each announcing
        the largest body the route reads (14 MiB) and sending all of it but the last byte, then
        holds them for SECONDS.
    hostile-peers.py bursts PORT PUSHES TEXTS DEVICE TOKEN
        The paired device pushes PUSHES clipboard items of one image each (14.6 MB of base64,
        a little under the 14 MiB a push may hold), then sends TEXTS texts of 1 MB each, one
        offer a text, each burst on one keep-alive connection, reopened when the receiver
        closes it.
    hostile-peers.py images PORT COUNT SECONDS DEVICE TOKEN [DEVICE TOKEN ...]
        Each paired device DEVICE (its bearer TOKEN) pushes COUNT valid clipboard items at
        once, on as many connections, each an inline image whose body is just under the
        largest the route reads (14,680,064 bytes of JSON), and reads the answers for at most
        SECONDS.
    hostile-peers.py texts PORT COUNT BYTES DEVICE TOKEN
        The paired device offers COUNT texts of BYTES each, back to back: one offer after
        another on two keep-alive connections.

The crowds (silent, idle, churn, trickle, stolen) print "ready" once every connection is open, then run
for SECONDS; offers, clipboard, bursts, images and texts print "ready" once every request was answered or every
body sent. Each then prints
one line of what it saw (connections opened, answers by status, closes). Every loop is bounded
in count and time.
"""
import base64
import collections
import hashlib
import json
import os
import resource
import selectors
import socket
import ssl
import sys
import threading
import time

CLIPBOARD_BODY = 14 * 1_048_576
# The image of a push: its base64 and the item around it stay within CLIPBOARD_BODY.
IMAGE_BYTES = 11_009_700
# No run of these modes goes on longer, whatever the receiver does.
LONGEST = 600


def tls_context():
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


def address(block, number):
    return f"127.{block}.{number // 250}.{number % 250 + 1}"


def summary(seen):
    return "; ".join(f"{name}: {count}" for name, count in sorted(seen.items()))


def crowd(mode, port, hosts, seconds):
    """Silent or idle connections, one per address, each reopened once the receiver closes it."""
    context = tls_context()
    selector = selectors.DefaultSelector()
    seen = collections.Counter()
    block = 3 if mode == "silent" else 4

    def open_one(number):
        try:
            raw = socket.create_connection(("127.0.0.1", port), timeout=5,
                                           source_address=(address(block, number), 0))
            connection = raw if mode == "silent" else context.wrap_socket(raw, server_hostname="velto")
        except OSError:
            seen["refused while opening"] += 1
            return False
        connection.setblocking(False)
        selector.register(connection, selectors.EVENT_READ, number)
        seen["opened"] += 1
        return True

    again = [number for number in range(hosts) if not open_one(number)]
    print("ready", flush=True)
    end = time.monotonic() + min(seconds, LONGEST)
    while time.monotonic() < end:
        for key, _ in selector.select(timeout=0.1):
            connection = key.fileobj
            try:
                data = connection.recv(4096)
            except (ssl.SSLWantReadError, BlockingIOError):
                continue
            except OSError:
                data = b""
            if data:
                seen["answered"] += 1
                continue
            selector.unregister(connection)
            connection.close()
            seen["closed by the receiver"] += 1
            again.append(key.data)
        # Reopened at once; one that cannot open now is tried again at the next turn.
        again = [number for number in again if not open_one(number)]
    print(summary(seen), flush=True)


# The first bytes of a ClientHello: a handshake record of 200 bytes, of which these come.
CLIENT_HELLO = bytes([0x16, 0x03, 0x01, 0x00, 0xC8, 0x01, 0x00, 0x00, 0xC4, 0x03, 0x03]) + bytes(range(32))


def handshakes(mode, port, hosts, per, hold, seconds):
    """Connections that never finish their handshake, each replaced at once: `churn` closes
    each after `hold` seconds of silence, `trickle` sends a byte every half second."""
    block = 5 if mode == "churn" else 6
    seen = collections.Counter()
    held = {}  # socket -> [address number, opened at, bytes sent, last byte at]

    def open_one(number):
        try:
            connection = socket.create_connection(("127.0.0.1", port), timeout=5,
                                                  source_address=(address(block, number), 0))
        except OSError:
            seen["refused while opening"] += 1
            return
        connection.setblocking(False)
        now = time.monotonic()
        held[connection] = [number, now, 0, now]
        seen["opened"] += 1

    for number in range(hosts):
        for _ in range(per):
            open_one(number)
    print("ready", flush=True)
    end = time.monotonic() + min(seconds, LONGEST)
    while time.monotonic() < end:
        now = time.monotonic()
        for connection, state in list(held.items()):
            closed = False
            try:
                closed = connection.recv(4096) == b""
            except BlockingIOError:
                pass
            except OSError:
                closed = True
            if closed:
                seen["closed by the receiver"] += 1
            elif mode == "churn" and now - state[1] >= hold:
                seen["closed after holding"] += 1
            elif mode == "trickle" and now - state[3] >= 0.5 and state[2] < len(CLIENT_HELLO):
                try:
                    connection.send(CLIENT_HELLO[state[2]:state[2] + 1])
                    state[2] += 1
                    state[3] = now
                except OSError:
                    pass
                continue
            else:
                continue
            del held[connection]
            connection.close()
            open_one(state[0])
        time.sleep(0.005)
    for connection in held:
        connection.close()
    print(summary(seen), flush=True)


def stolen(port, count, hosts, device, token, seconds):
    """Connections that show one device's token, pipelining requests, then idle; each one the
    receiver closes is opened again at once."""
    context = tls_context()
    selector = selectors.DefaultSelector()
    seen = collections.Counter()
    request = (f"GET /v1/info HTTP/1.1\r\nHost: velto\r\nX-Velto-Id: {device}\r\n"
               f"Authorization: Bearer {token}\r\n\r\n").encode() * 8

    def open_one(number):
        try:
            raw = socket.create_connection(("127.0.0.1", port), timeout=5,
                                           source_address=(address(7, number % hosts), 0))
            connection = context.wrap_socket(raw, server_hostname="velto")
            connection.sendall(request)
        except OSError:
            seen["refused while opening"] += 1
            return False
        connection.setblocking(False)
        selector.register(connection, selectors.EVENT_READ, number)
        seen["opened"] += 1
        return True

    again = [number for number in range(count) if not open_one(number)]
    print("ready", flush=True)
    end = time.monotonic() + min(seconds, LONGEST)
    while time.monotonic() < end:
        for key, _ in selector.select(timeout=0.1):
            connection = key.fileobj
            try:
                data = connection.recv(65536)
            except (ssl.SSLWantReadError, BlockingIOError):
                continue
            except OSError:
                data = b""
            if data:
                seen["answers"] += data.count(b"HTTP/1.1 200")
                continue
            selector.unregister(connection)
            connection.close()
            seen["closed by the receiver"] += 1
            again.append(key.data)
        again = [number for number in again if not open_one(number)]
        if again:
            time.sleep(0.01)
    print(summary(seen), flush=True)


def read_answer(connection):
    """The status of one HTTP answer read whole, or None when the connection closed."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = connection.recv(65536)
        if not chunk:
            return None
        data += chunk
    head, body = data.split(b"\r\n\r\n", 1)
    lines = head.split(b"\r\n")
    length = 0
    closing = False
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
        elif name.strip().lower() == b"connection" and value.strip().lower() == b"close":
            closing = True
    while len(body) < length:
        chunk = connection.recv(65536)
        if not chunk:
            return None
        body += chunk
    return lines[0][9:12].decode(), closing


def paired_head(target, device, token, length):
    return (f"POST {target} HTTP/1.1\r\nHost: velto\r\nX-Velto-Id: {device}\r\n"
            f"Authorization: Bearer {token}\r\nX-Velto-Name: Phone\r\nX-Velto-Platform: android\r\n"
            f"Content-Type: application/json\r\nContent-Length: {length}\r\n\r\n").encode()


def offers(port, count, files, device, token):
    """Offers on four keep-alive connections, each reopened when the receiver closes it."""
    items = ",".join(f'{{"id":"f{i}","kind":"file","name":"IMG_{i:05}.jpg","size":10240}}' for i in range(files))
    body = f'{{"items":[{items}]}}'.encode()
    request = paired_head("/v1/transfers", device, token, len(body)) + body
    context = tls_context()
    seen = collections.Counter()
    lock = threading.Lock()
    left = [count]
    end = time.monotonic() + LONGEST

    def take():
        with lock:
            if left[0] == 0 or time.monotonic() > end:
                return False
            left[0] -= 1
            return True

    def sender():
        connection = None
        while take():
            answer = None
            try:
                if connection is None:
                    connection = context.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=60),
                                                     server_hostname="velto")
                connection.sendall(request)
                answer = read_answer(connection)
            except OSError:
                pass
            with lock:
                seen[f"answered {answer[0]}" if answer else "closed before an answer"] += 1
            if answer is None or answer[1]:
                if connection is not None:
                    connection.close()
                connection = None
        if connection is not None:
            connection.close()

    threads = [threading.Thread(target=sender) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    print("ready", flush=True)
    print(summary(seen), flush=True)


def clipboard(port, count, device, token, seconds):
    """Bodies one byte short, each on a connection of its own, held until SECONDS have passed."""
    context = tls_context()
    seen = collections.Counter()
    lock = threading.Lock()
    head = paired_head("/v1/clipboard", device, token, CLIPBOARD_BODY)
    # Valid JSON it never becomes: the last byte never comes.
    body = b'{"origin":"' + b" " * (CLIPBOARD_BODY - 13) + b'"'
    seconds = min(seconds, LONGEST)

    # Opened one after another: a host's handshakes at once have a share of their own.
    connections = []
    for _ in range(count):
        try:
            connections.append(context.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=seconds),
                                                   server_hostname="velto"))
        except OSError:
            seen["refused while opening"] += 1

    def pusher(connection):
        try:
            connection.sendall(head + body)
            outcome = "sent all but the last byte"
        except socket.timeout:
            outcome = "still sending at the end"
        except OSError:
            outcome = "closed while sending"
        with lock:
            seen[outcome] += 1
        try:
            sent.wait(timeout=seconds)
        except threading.BrokenBarrierError:
            pass
        # Held, and read only for an answer, until the end.
        if not outcome.startswith("sent") or time.monotonic() >= end:
            return
        try:
            connection.settimeout(max(0.01, end - time.monotonic()))
            data = connection.recv(4096)
        except socket.timeout:
            return
        except OSError:
            data = b""
        with lock:
            seen[f"answered {data[9:12].decode()}" if data.startswith(b"HTTP/1.1 ") else "closed by the receiver"] += 1

    end = time.monotonic() + seconds
    sent = threading.Barrier(len(connections) + 1)
    threads = [threading.Thread(target=pusher, args=(connection,), daemon=True) for connection in connections]
    for thread in threads:
        thread.start()
    try:
        sent.wait(timeout=seconds)
    except threading.BrokenBarrierError:
        pass
    print("ready", flush=True)
    time.sleep(max(0, end - time.monotonic()))
    with lock:
        print(summary(seen), flush=True)


def clip_hash(mime, data):
    """The item's hash as the receiver computes it: SHA-256 over length-prefixed fields."""
    digest = hashlib.sha256()
    for field in (b"image", mime.encode(), data):
        digest.update(len(field).to_bytes(8, "big"))
        digest.update(field)
    return digest.hexdigest()


def bursts(port, pushes, texts, device, token):
    """Large clipboard pushes, then large texts, one request after another."""
    context = tls_context()
    seen = collections.Counter()
    end = time.monotonic() + LONGEST
    connection = None

    def exchange(target, body):
        nonlocal connection
        answer = None
        try:
            if connection is None:
                connection = context.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=60),
                                                 server_hostname="velto")
            connection.sendall(paired_head(target, device, token, len(body)) + body)
            answer = read_answer(connection)
        except OSError:
            pass
        seen[f"{target} answered {answer[0]}" if answer else f"{target} closed before an answer"] += 1
        if answer is None or answer[1]:
            if connection is not None:
                connection.close()
            connection = None

    # 11,000,000 bytes are 14,666,668 of base64: the body stays under the 14,680,064 a push may hold.
    image = bytearray(b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * (11_000_000 // 256))
    for i in range(pushes):
        if time.monotonic() > end:
            break
        image[8:16] = i.to_bytes(8, "big")  # a new item each time, not one the ledger has seen
        data = bytes(image)
        rep = {"type": "image", "mime": "image/png", "size": len(data), "data": base64.b64encode(data).decode()}
        item = {"id": f"burst-{i}", "origin": device, "hash": clip_hash("image/png", data),
                "ts": int(time.time() * 1000) + i, "reps": [rep]}
        exchange("/v1/clipboard", json.dumps(item).encode())
    text = "t" * 1_000_000
    for i in range(texts):
        if time.monotonic() > end:
            break
        offer = {"items": [{"id": "t", "kind": "text", "text": f"{i:06}{text}"}]}
        exchange("/v1/transfers", json.dumps(offer).encode())
    if connection is not None:
        connection.close()
    print("ready", flush=True)
    print(summary(seen), flush=True)


def clipboard_field(digest, value):
    digest.update(len(value).to_bytes(8, "big"))
    digest.update(value)


def images(port, count, seconds, devices):
    """Valid clipboard items of one large inline image each, COUNT at once from each device."""
    context = tls_context()
    seen = collections.Counter()
    lock = threading.Lock()
    seconds = min(seconds, LONGEST)
    # One image for all; each push changes its first 12 bytes (a whole base64 quantum), so that
    # every item differs while the 14 MiB of text is built once.
    rest = os.urandom(IMAGE_BYTES - 12)
    rest_text = memoryview(base64.b64encode(rest))

    def pusher(device, token, number):
        prefix = number.to_bytes(12, "big")
        digest = hashlib.sha256()
        for value in (b"image", b"image/png"):
            clipboard_field(digest, value)
        digest.update(IMAGE_BYTES.to_bytes(8, "big"))
        digest.update(prefix)
        digest.update(rest)
        item_id = f"{number:08x}-0000-4000-8000-{os.urandom(6).hex()}"
        opening = (f'{{"id":"{item_id}","origin":"{device}","hash":"{digest.hexdigest()}",'
                   f'"ts":{int(time.time() * 1000) + number},"reps":[{{"type":"image","mime":"image/png",'
                   f'"size":{IMAGE_BYTES},"data":"').encode() + base64.b64encode(prefix)
        closing = b'"}]}'
        length = len(opening) + len(rest_text) + len(closing)
        answer = None
        try:
            connection = context.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=seconds),
                                             server_hostname="velto")
            try:
                connection.sendall(paired_head("/v1/clipboard", device, token, length) + opening)
                connection.sendall(rest_text)
                connection.sendall(closing)
                answer = read_answer(connection)
            finally:
                connection.close()
        except OSError:
            pass
        with lock:
            seen[f"answered {answer[0]}" if answer else "closed before an answer"] += 1

    threads = [threading.Thread(target=pusher, args=(device, token, index * count + number), daemon=True)
               for index, (device, token) in enumerate(devices) for number in range(count)]
    for thread in threads:
        thread.start()
    end = time.monotonic() + seconds
    for thread in threads:
        thread.join(timeout=max(0, end - time.monotonic()))
    print("ready", flush=True)
    with lock:
        print(summary(seen), flush=True)


def texts(port, count, size, device, token):
    """COUNT offers of one text of SIZE bytes each, back to back on two keep-alive connections."""
    context = tls_context()
    seen = collections.Counter()
    lock = threading.Lock()
    filler = "x" * size
    left = [count]
    end = time.monotonic() + LONGEST

    def take():
        with lock:
            if left[0] == 0 or time.monotonic() > end:
                return None
            left[0] -= 1
            return count - left[0]

    def sender():
        connection = None
        while (number := take()) is not None:
            text = f"{number:08d}" + filler[8:]
            body = f'{{"items":[{{"id":"t","kind":"text","text":"{text}"}}]}}'.encode()
            answer = None
            try:
                if connection is None:
                    connection = context.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=60),
                                                     server_hostname="velto")
                connection.sendall(paired_head("/v1/transfers", device, token, len(body)) + body)
                answer = read_answer(connection)
            except OSError:
                pass
            with lock:
                seen[f"answered {answer[0]}" if answer else "closed before an answer"] += 1
            if answer is None or answer[1]:
                if connection is not None:
                    connection.close()
                connection = None
        if connection is not None:
            connection.close()

    threads = [threading.Thread(target=sender) for _ in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    print("ready", flush=True)
    print(summary(seen), flush=True)


def main():
    # One descriptor per address, and 1,024 addresses and more.
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    mode, port = sys.argv[1], int(sys.argv[2])
    if mode in ("silent", "idle"):
        crowd(mode, port, int(sys.argv[3]), float(sys.argv[4]))
    elif mode == "churn":
        handshakes(mode, port, int(sys.argv[3]), 1, float(sys.argv[4]), float(sys.argv[5]))
    elif mode == "trickle":
        handshakes(mode, port, int(sys.argv[3]), int(sys.argv[4]), 0, float(sys.argv[5]))
    elif mode == "stolen":
        stolen(port, int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], sys.argv[6], float(sys.argv[7]))
    elif mode == "offers":
        offers(port, int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], sys.argv[6])
    elif mode == "images":
        rest = sys.argv[5:]
        images(port, int(sys.argv[3]), float(sys.argv[4]), list(zip(rest[0::2], rest[1::2])))
    elif mode == "texts":
        texts(port, int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], sys.argv[6])
    elif mode == "clipboard":
        clipboard(port, int(sys.argv[3]), sys.argv[4], sys.argv[5], float(sys.argv[6]))
    elif mode == "bursts":
        bursts(port, int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], sys.argv[6])
    else:
        sys.exit(f"unknown mode {mode}")


if __name__ == "__main__":
    main()
