#!/usr/bin/python3
"""A second, independent client of the peer protocol, written with Python's ssl module and
the cryptography package only. It starts `velto-peer serve` in a private home, pairs with
it as a new device (its own P-256 identity, commitment, signed transcript), checks that both
sides derive the same code, then offers and uploads a file with the bearer token it was
issued and checks the file that lands in the downloads folder.

Usage: pair_and_send.py <path to velto-peer>
"""

import base64
import hashlib
import http.client
import json
import os
import secrets
import select
import signal
import ssl
import subprocess
import sys
import tempfile
import time
import datetime

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

TRANSCRIPT_LABEL = b"VELTO-PAIR-V2"
CODE_LABEL = b"VELTO-CODE-2"


def b64url(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def sha256_hex(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def make_identity():
    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Velto")])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (
        x509.CertificateBuilder()
        .subject_name(name)
        .issuer_name(name)
        .public_key(key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(now - datetime.timedelta(days=1))
        .not_valid_after(now + datetime.timedelta(days=365))
        .sign(key, hashes.SHA256())
    )
    der = cert.public_bytes(serialization.Encoding.DER)
    return key, der, sha256_hex(der)


def pairing_code(sender_id, receiver_id, sender_nonce, receiver_nonce):
    low, high = sorted([sender_id.lower(), receiver_id.lower()])
    text = b"\n".join([CODE_LABEL, low.encode(), high.encode(), sender_nonce.encode(), receiver_nonce.encode()])
    value = int.from_bytes(hashlib.sha256(text).digest()[:4], "big")
    return "%04d" % (value % 10000)


class PinnedPeer:
    """Talks to one receiver, accepting only the certificate whose SHA-256 is its device id."""

    def __init__(self, port, expected_id, me):
        self.port = port
        self.expected_id = expected_id
        self.me = me

    def request(self, method, path, body=None, token=None, content_type="application/json"):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.set_alpn_protocols(["http/1.1"])
        connection = http.client.HTTPSConnection("127.0.0.1", self.port, context=context, timeout=30)
        connection.connect()
        leaf = connection.sock.getpeercert(binary_form=True)
        if self.expected_id is not None and sha256_hex(leaf) != self.expected_id:
            raise AssertionError("receiver certificate does not hash to its device id")
        assert connection.sock.selected_alpn_protocol() == "http/1.1"
        headers = {
            "X-Velto-Id": self.me["id"],
            "X-Velto-Name": "Python%20Peer",
            "X-Velto-Platform": "windows",
            "Connection": "close",
        }
        if token is not None:
            headers["Authorization"] = "Bearer " + token
        if body is not None:
            if isinstance(body, (dict, list)):
                body = json.dumps(body, separators=(",", ":")).encode()
            headers["Content-Type"] = content_type
        connection.request(method, path, body=body, headers=headers)
        response = connection.getresponse()
        data = response.read()
        connection.close()
        return response.status, data, leaf


class Receiver:
    """`velto-peer serve` in a private home, with its JSON lines read as they come."""

    def __init__(self, binary, root):
        self.downloads = os.path.join(root, "downloads")
        os.makedirs(self.downloads)
        runtime = os.path.join(root, "runtime")
        os.makedirs(runtime, mode=0o700)
        env = dict(os.environ)
        env.update(
            HOME=os.path.join(root, "home"),
            XDG_CONFIG_HOME=os.path.join(root, "home", ".config"),
            XDG_DATA_HOME=os.path.join(root, "home", ".local", "share"),
            XDG_CACHE_HOME=os.path.join(root, "home", ".cache"),
            XDG_RUNTIME_DIR=runtime,
        )
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)  # no keyring: the private file store
        self.process = subprocess.Popen(
            [binary, "serve", "--host", "127.0.0.1", "--port", "0", "--downloads", self.downloads,
             "--pairings", "accept", "--offers", "wait", "--known-policy", "auto"],
            stdout=subprocess.PIPE, env=env)
        self.buffer = b""
        self.lines = []

    def next_line(self, predicate, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            for index, line in enumerate(self.lines):
                if predicate(line):
                    return self.lines.pop(index)
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise AssertionError("no matching line from velto-peer; saw %r" % self.lines)
            ready, _, _ = select.select([self.process.stdout], [], [], remaining)
            if not ready:
                continue
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                raise AssertionError("velto-peer ended early; saw %r" % self.lines)
            self.buffer += chunk
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                self.lines.append(json.loads(line))

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        return self.process.wait(timeout=30)


def main():
    binary = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="velto-interop-") as root:
        receiver = Receiver(binary, root)
        try:
            ready = receiver.next_line(lambda l: l.get("ready") is True)
            port, receiver_id = ready["port"], ready["id"]

            key, der, my_id = make_identity()
            me = {"id": my_id}
            peer = PinnedPeer(port, receiver_id, me)

            status, body, leaf = peer.request("GET", "/v1/info")
            assert status == 200, (status, body)
            info = json.loads(body)
            assert info["id"] == receiver_id and info["v"] == 2 and info["platform"] == "macos", info

            # A client pinned to another id refuses the receiver before sending anything.
            try:
                PinnedPeer(port, "0" * 64, me).request("GET", "/v1/info")
                raise SystemExit("pinning accepted the wrong certificate")
            except AssertionError:
                pass

            sender_nonce = b64url(secrets.token_bytes(32))
            commit = sha256_hex(sender_nonce.encode())
            status, body, _ = peer.request("POST", "/v2/pair/start", {
                "id": my_id, "name": "Python Peer", "platform": "windows", "cert": b64url(der), "commit": commit})
            assert status == 200, (status, body)
            start = json.loads(body)
            session, receiver_nonce = start["session"], start["nonce"]

            code = pairing_code(my_id, receiver_id, sender_nonce, receiver_nonce)
            transcript = b"\n".join([TRANSCRIPT_LABEL, my_id.encode(), receiver_id.encode(), commit.encode(),
                                     receiver_nonce.encode(), sender_nonce.encode()])
            signature = key.sign(transcript, ec.ECDSA(hashes.SHA256()))
            issued_to_receiver = b64url(secrets.token_bytes(32))
            status, body, _ = peer.request("POST", "/v2/pair/confirm", {
                "session": session, "nonce": sender_nonce, "token": issued_to_receiver, "sig": b64url(signature)})
            assert status == 200, (status, body)
            paired = json.loads(body)
            assert paired["accepted"] is True and paired["platform"] == "macos", paired
            token = paired["token"]

            prompt = receiver.next_line(lambda l: l.get("prompt") == "pairing")
            assert prompt["code"] == code, ("codes differ", prompt["code"], code)
            receiver.next_line(lambda l: l.get("event") == "paired")

            # Paired and policy auto: the offer goes through without a prompt.
            content = secrets.token_bytes(300_000) + "é".encode()
            status, body, _ = peer.request("POST", "/v1/transfers", {"items": [
                {"id": "f1", "kind": "file", "name": "../report ü.bin", "size": len(content)}]}, token=token)
            assert status == 200, (status, body)
            transfer_id = json.loads(body)["transferId"]
            status, body, _ = peer.request("PUT", "/v1/transfers/%s/files/f1" % transfer_id, content,
                                           token=token, content_type="application/octet-stream")
            assert status == 201, (status, body)
            receiver.next_line(lambda l: l.get("event") == "fileSaved")
            receiver.next_line(lambda l: l.get("event") == "transferFinished")

            saved = os.listdir(receiver.downloads)
            assert saved == ["report ü.bin"], saved
            with open(os.path.join(receiver.downloads, saved[0]), "rb") as handle:
                assert handle.read() == content

            # A wrong token authenticates nobody.
            status, body, _ = peer.request("POST", "/v1/unpair", token="wrong")
            assert status == 401, (status, body)
        finally:
            code = receiver.stop()
        assert code == 0, code


if __name__ == "__main__":
    main()
