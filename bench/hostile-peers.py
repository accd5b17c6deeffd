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
    hostile-peers.py neighbours PORT TARGET PREFIX HOSTS SECONDS
        HOSTS addresses of one IPv6 /64 (PREFIX::1000, PREFIX::1001, ...; PREFIX ends in "::")
        each hold one handshake with the receiver at TARGET: every other one silent, the rest
        trickling a ClientHello a byte every half second; one the receiver closes is opened
        again at once. Needs a network namespace with those addresses.
    hostile-peers.py stolen PORT COUNT HOSTS DEVICE TOKEN SECONDS
        COUNT TLS connections from HOSTS addresses (127.7.0.1, ...), each pipelining eight
        "GET /v1/info" with the paired device DEVICE's stolen bearer TOKEN, then idle; one the
        receiver closes is opened again at once.
    hostile-peers.py offers PORT COUNT FILES DEVICE TOKEN
        The paired device DEVICE (its bearer TOKEN) offers COUNT transfers of FILES files each
        on four keep-alive connections and never uploads a byte of them.
    hostile-peers.py uploads PORT FILES HOSTS DEVICE TOKEN SECONDS
        The device DEVICE (its bearer TOKEN, or "-" for a stranger's offer) offers FILES files
        of 64 KiB from 127.8.0.1, then uploads each on a connection of its own, from HOSTS
        addresses in turn (127.8.0.1, ...), each sending a body byte every 5 s; one the
        receiver closes is opened again at once. Prints how many it holds open at the end.
    hostile-peers.py held PORT FILES SIZE DEVICE TOKEN SECONDS
        The paired device offers FILES files of SIZE bytes and uploads each on a connection of
        its own, one after another, sending 4 KiB of its body, and holds them for SECONDS.
    hostile-peers.py wrapping PORT COUNT PUSHES DEVICE TOKEN SECONDS
        The paired device pushes PUSHES clipboard items whose two inline image representations
        each claim 2^63 - 1 bytes (a few bytes of data), then holds COUNT clipboard bodies of
        14 MiB one byte short (as `clipboard`) for SECONDS and pushes PUSHES such items again
        meanwhile.
    hostile-peers.py waiting PORT FILES SECONDS GO
        Strangers' offers, each sent once the file GO1, GO2, GO3 exists: one at 127.10.0.1
        offers two transfers of FILES files each, which wait for the person, one after the
        other; then one at 127.10.0.2 offers one file. Prints each offer's answer by then, the
        last's given 10 s ("no answer yet" while it waits).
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

The crowds (silent, idle, churn, trickle, neighbours, stolen, uploads) print "ready" once every connection
is open, then run for SECONDS; held and clipboard once every body is sent; waiting at once; offers, bursts,
images, texts and wrapping once every request was answered. Each then prints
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
import signal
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


def neighbour(prefix, number):
    """The NUMBERth address of an IPv6 /64 (PREFIX ending in "::"), from PREFIX::1000 on."""
    return f"{prefix}{0x1000 + number:x}"


def summary(seen):
    return "; ".join(f"{name}: {count}" for name, count in sorted(seen.items()))


def arrivals(selector, timeout, size=4096):
    """Each registered connection that has something to read, with what came (b"": closed)."""
    for key, _ in selector.select(timeout=timeout):
        try:
            data = key.fileobj.recv(size)
        except (ssl.SSLWantReadError, BlockingIOError):
            continue
        except OSError:
            data = b""
        yield key, data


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
        for key, data in arrivals(selector, 0.1):
            connection = key.fileobj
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


def handshakes(port, hosts, per, hold, trickles, seconds, target="127.0.0.1", source=None):
    """Connections that never finish their handshake, each replaced at once: with `hold`, each
    is closed after that many seconds of silence; one that `trickles(number)` sends a
    ClientHello's byte every half second, the others stay silent."""
    seen = collections.Counter()
    held = {}  # socket -> [address number, opened at, bytes sent, last byte at]

    def open_one(number):
        try:
            connection = socket.create_connection((target, port), timeout=5, source_address=(source(number), 0))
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
    while time.monotonic() < end and not stopping.is_set():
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
            elif hold and now - state[1] >= hold:
                seen["closed after holding"] += 1
            elif trickles(state[0]) and now - state[3] >= 0.5 and state[2] < len(CLIENT_HELLO):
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
        for key, data in arrivals(selector, 0.1, 65536):
            connection = key.fileobj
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
    """The status of one HTTP answer read whole, whether the receiver closes after it and its
    body; None when the connection closed."""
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
    return lines[0][9:12].decode(), closing, body[:length]


def paired_head(target, device, token, length, method="POST", content_type="application/json"):
    """A request's head from the device DEVICE: with its bearer TOKEN, or as a stranger (None)."""
    authorization = f"Authorization: Bearer {token}\r\n" if token else ""
    return (f"{method} {target} HTTP/1.1\r\nHost: velto\r\nX-Velto-Id: {device}\r\n"
            f"{authorization}X-Velto-Name: Phone\r\nX-Velto-Platform: android\r\n"
            f"Content-Type: {content_type}\r\nContent-Length: {length}\r\n\r\n").encode()


def files_offer(files, size):
    """An offer's body: FILES files of SIZE bytes each, "f0", "f1", ..."""
    items = ",".join(f'{{"id":"f{i}","kind":"file","name":"IMG_{i:05}.jpg","size":{size}}}' for i in range(files))
    return f'{{"items":[{items}]}}'.encode()


def offer_once(port, files, size, device, token, source="127.0.0.1", target="127.0.0.1", timeout=60):
    """One offer of FILES files on a connection of its own: its status and the transfer's id."""
    body = files_offer(files, size)
    try:
        with tls_context().wrap_socket(socket.create_connection((target, port), timeout=timeout,
                                                                source_address=(source, 0)),
                                       server_hostname="velto") as connection:
            connection.sendall(paired_head("/v1/transfers", device, token, len(body)) + body)
            answer = read_answer(connection)
    except OSError:
        return "closed", None
    if answer is None:
        return "closed", None
    transfer = json.loads(answer[2]).get("transferId") if answer[0] == "200" else None
    return answer[0], transfer


def upload_head(transfer, number, size, device, token):
    return paired_head(f"/v1/transfers/{transfer}/files/f{number}", device, token, size, method="PUT",
                       content_type="application/octet-stream")


# What a trickled upload offers: its body is never sent whole.
TRICKLED_FILE = 65_536


def uploads(port, files, hosts, device, token, seconds):
    """One offer of FILES files, each uploaded on a connection of its own from HOSTS addresses
    in turn, each sending a body byte every 5 s and reopened once the receiver closes it."""
    token = None if token == "-" else token
    context = tls_context()
    seen = collections.Counter()
    status, transfer = offer_once(port, files, TRICKLED_FILE, device, token, source=address(8, 0))
    seen[f"offer answered {status}"] += 1
    if transfer is None:
        print("ready", flush=True)
        print(summary(seen), flush=True)
        return
    selector = selectors.DefaultSelector()
    held = {}  # socket -> [file number, next byte at, bytes sent]

    def open_one(number):
        try:
            raw = socket.create_connection(("127.0.0.1", port), timeout=5,
                                           source_address=(address(8, number % hosts), 0))
            connection = context.wrap_socket(raw, server_hostname="velto")
            connection.sendall(upload_head(transfer, number, TRICKLED_FILE, device, token) + b"x")
        except OSError as error:
            seen[f"refused while opening ({type(error).__name__})"] += 1
            return False
        connection.setblocking(False)
        selector.register(connection, selectors.EVENT_READ, number)
        held[connection] = [number, time.monotonic() + 5, 1]
        seen["opened"] += 1
        return True

    again = [number for number in range(files) if not open_one(number)]
    print("ready", flush=True)
    end = time.monotonic() + min(seconds, LONGEST)
    next_trickle = time.monotonic()
    while time.monotonic() < end:
        for key, data in arrivals(selector, 0.05):
            connection = key.fileobj
            if data.startswith(b"HTTP/1.1 "):
                seen[f"answered {data[9:12].decode()}"] += 1
            elif data:
                continue
            selector.unregister(connection)
            del held[connection]
            connection.close()
            seen["closed by the receiver"] += 1
            again.append(key.data)
        now = time.monotonic()
        if now >= next_trickle:
            next_trickle = now + 0.5
            for connection, state in held.items():
                if now >= state[1] and state[2] < TRICKLED_FILE - 1:
                    try:
                        connection.send(b"x")
                        state[2] += 1
                    except (ssl.SSLWantWriteError, BlockingIOError):
                        pass
                    except OSError:
                        continue
                    state[1] = now + 5
        # Reopened as fast as one thread can while it keeps the others trickling.
        reopening, again = again[:32], again[32:]
        again += [number for number in reopening if not open_one(number)]
    print(f"open at the end: {len(held)}; " + summary(seen), flush=True)
    for connection in held:
        connection.close()


def held_uploads(port, files, size, device, token, seconds):
    """One offer of FILES files of SIZE bytes, each uploaded on a connection of its own, one
    after another, sending 4 KiB of its body and holding it for SECONDS."""
    context = tls_context()
    seen = collections.Counter()
    status, transfer = offer_once(port, files, size, device, token)
    seen[f"offer answered {status}"] += 1
    connections = []
    for number in range(files if transfer else 0):
        try:
            connection = context.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=10),
                                             server_hostname="velto")
            connection.sendall(upload_head(transfer, number, size, device, token) + b"x" * 4096)
            connections.append(connection)
            seen["sent 4 KiB"] += 1
        except OSError:
            seen["refused while opening"] += 1
    print("ready", flush=True)
    end = time.monotonic() + min(seconds, LONGEST)
    for connection in connections:
        try:
            connection.settimeout(max(0.01, end - time.monotonic()))
            data = connection.recv(4096)
            seen[f"answered {data[9:12].decode()}" if data.startswith(b"HTTP/1.1 ") else "closed by the receiver"] += 1
        except socket.timeout:
            seen["held to the end"] += 1
        except OSError:
            seen["closed by the receiver"] += 1
        connection.close()
    print(summary(seen), flush=True)


def wrapping_push(port, device, token):
    """One clipboard item whose two image representations claim 2^63 - 1 bytes each, with a
    few bytes of data: the answer's status."""
    data = b"\x89PNG\r\n\x1a\n"
    rep = {"type": "image", "mime": "image/png", "size": 2**63 - 1, "data": base64.b64encode(data).decode()}
    item = {"id": f"{os.urandom(4).hex()}-0000-4000-8000-{os.urandom(6).hex()}", "origin": device,
            "hash": clip_hash("image/png", data), "ts": int(time.time() * 1000), "reps": [rep, dict(rep)]}
    body = json.dumps(item).encode()
    try:
        with tls_context().wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=30),
                                       server_hostname="velto") as connection:
            connection.sendall(paired_head("/v1/clipboard", device, token, len(body)) + body)
            answer = read_answer(connection)
    except OSError:
        answer = None
    return answer[0] if answer else "closed"


def wrapping(port, count, pushes, device, token, seconds):
    """PUSHES wrapping clipboard items alone, then COUNT clipboard bodies of 14 MiB one byte
    short held on connections of their own (as `clipboard`), and PUSHES wrapping items again
    while they are held, for SECONDS in all."""
    seen = collections.Counter()
    for _ in range(pushes):
        seen[f"alone answered {wrapping_push(port, device, token)}"] += 1
    end = time.monotonic() + min(seconds, LONGEST)
    sent = threading.Event()
    held_seen = []
    holder = threading.Thread(target=lambda: held_seen.append(clipboard(port, count, device, token, seconds, sent)),
                              daemon=True)
    holder.start()
    sent.wait(timeout=seconds)
    for _ in range(pushes):
        seen[f"while held answered {wrapping_push(port, device, token)}"] += 1
    holder.join(timeout=max(0, end - time.monotonic()) + 5)
    print("ready", flush=True)
    print(f"wrapping pushes {summary(seen)}; the held bodies: {held_seen[0] if held_seen else 'unfinished'}", flush=True)


def waiting(port, files, seconds, go):
    """Strangers' offers, each sent once the file GO with its number appended exists (waited
    for SECONDS at most): one at 127.10.0.1 offers two transfers of FILES files each, which
    wait for the person, one after the other (GO1, GO2); then one at 127.10.0.2 offers one
    file (GO3). Prints each offer's answer by the end, the last's given 10 s ("no answer yet"
    while it waits), and each answer as it comes."""
    answers = {}

    def offer(name, count, source, device):
        answers[name] = offer_once(port, count, 10240, device, None, source=source, timeout=seconds)[0]
        print(f"{name}: {answers[name]}", flush=True)

    print("ready", flush=True)
    end = time.monotonic() + min(seconds, LONGEST)
    offering = [("first 1", files, "127.10.0.1", "a" * 64), ("first 2", files, "127.10.0.1", "a" * 64),
                ("other", 1, "127.10.0.2", "b" * 64)]
    threads = []
    for number, arguments in enumerate(offering, 1):
        while not os.path.exists(f"{go}{number}") and time.monotonic() < end:
            time.sleep(0.1)
        threads.append(threading.Thread(target=offer, args=arguments, daemon=True))
        threads[-1].start()
    threads[-1].join(timeout=10)
    shown = {"closed": "closed", None: "no answer yet"}
    print("; ".join(f"{name}: {shown.get(answers.get(name), 'answered ' + str(answers.get(name)))}"
                    for name, *_ in offering), flush=True)


def offers(port, count, files, device, token):
    """Offers on four keep-alive connections, each reopened when the receiver closes it."""
    body = files_offer(files, 10240)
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


def clipboard(port, count, device, token, seconds, all_sent=None):
    """Bodies one byte short, each on a connection of its own, held until SECONDS have passed;
    `all_sent` (an event) is set, or "ready" printed, once every body is sent. Returns what it saw."""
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
    if all_sent is None:
        print("ready", flush=True)
    else:
        all_sent.set()
    time.sleep(max(0, end - time.monotonic()))
    with lock:
        return summary(seen)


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


# Set by SIGTERM: a crowd that would run on ends at once and says what it saw.
stopping = threading.Event()


def main():
    signal.signal(signal.SIGTERM, lambda number, frame: stopping.set())
    # One descriptor per address, and 1,024 addresses and more.
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    mode, port = sys.argv[1], int(sys.argv[2])
    if mode in ("silent", "idle"):
        crowd(mode, port, int(sys.argv[3]), float(sys.argv[4]))
    elif mode == "churn":
        handshakes(port, int(sys.argv[3]), 1, float(sys.argv[4]), lambda number: False, float(sys.argv[5]),
                   source=lambda number: address(5, number))
    elif mode == "trickle":
        handshakes(port, int(sys.argv[3]), int(sys.argv[4]), 0, lambda number: True, float(sys.argv[5]),
                   source=lambda number: address(6, number))
    elif mode == "neighbours":
        prefix = sys.argv[4]
        handshakes(port, int(sys.argv[5]), 1, 0, lambda number: number % 2 == 1, float(sys.argv[6]),
                   target=sys.argv[3], source=lambda number: neighbour(prefix, number))
    elif mode == "uploads":
        uploads(port, int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], sys.argv[6], float(sys.argv[7]))
    elif mode == "held":
        held_uploads(port, int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], sys.argv[6], float(sys.argv[7]))
    elif mode == "wrapping":
        wrapping(port, int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], sys.argv[6], float(sys.argv[7]))
    elif mode == "waiting":
        waiting(port, int(sys.argv[3]), float(sys.argv[4]), sys.argv[5])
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
        print(clipboard(port, int(sys.argv[3]), sys.argv[4], sys.argv[5], float(sys.argv[6])), flush=True)
    elif mode == "bursts":
        bursts(port, int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], sys.argv[6])
    else:
        sys.exit(f"unknown mode {mode}")


if __name__ == "__main__":
    main()
