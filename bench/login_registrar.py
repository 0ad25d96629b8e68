#!/usr/bin/env python3
"""A minimal SIP registrar on 127.0.0.1 for the login benchmark: a REGISTER
without credentials gets 401 with a digest challenge, one with credentials
gets 200 OK (the digest is not checked: only the exchange's time counts).
Prints "port N", then "200 <CLOCK_MONOTONIC ns>" as each 200 OK leaves."""
import socket
import sys
import time

sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(("127.0.0.1", 0))
print("port", sock.getsockname()[1], flush=True)
deadline = time.monotonic() + 600
while time.monotonic() < deadline:
    data, peer = sock.recvfrom(65535)
    text = data.decode("latin-1")
    if not text.startswith("REGISTER "):
        continue
    head = text.split("\r\n\r\n", 1)[0].split("\r\n")
    keep = [h for h in head[1:] if h.split(":", 1)[0].strip().lower()
            in ("via", "from", "to", "call-id", "cseq", "contact")]
    authorised = any(h.lower().startswith("authorization:") for h in head)
    if authorised:
        reply = ["SIP/2.0 200 OK"] + keep + ["Expires: 3600"]
    else:
        reply = ["SIP/2.0 401 Unauthorized"] + keep + [
            'WWW-Authenticate: Digest realm="bench.test", nonce="5e1f"']
    sock.sendto(("\r\n".join(reply + ["Content-Length: 0", "", ""])).encode("latin-1"), peer)
    if authorised:
        print("200", time.monotonic_ns(), flush=True)
