#!/usr/bin/env python3
"""Plays the network that duplicates or delays a datagram, on the loopback
of a lab network namespace: it watches the SIP traffic to a phone's port,
keeps the first datagram to it that matches a pattern, and once the phone
has sent one matching another pattern after it, waits DELAY seconds and
sends the kept one to the phone again, twice, from the proxy's address (any
port of it is the proxy's to the phone). With NEW_TAG the copy's To tag is
replaced: an answer from another fork.

usage: sip_replay.py PORT KEEP_PATTERN AFTER_PATTERN SECONDS [DELAY [NEW_TAG]]
(patterns are Python regular expressions over the whole message, "." also
matching line ends). Prints "watching" once it listens, then "replayed N
bytes" when it did, or "nothing replayed" after SECONDS."""
import re
import socket
import sys
import time

PACKET_OUTGOING = 4  # the same packet is seen again as it comes in


def udp_payloads(sock, end):
    """(source port, destination port, payload) of each UDP datagram on lo."""
    while time.time() < end:
        sock.settimeout(max(0.01, end - time.time()))
        try:
            frame, addr = sock.recvfrom(65535)
        except socket.timeout:
            return
        if addr[2] == PACKET_OUTGOING or len(frame) < 42 or frame[12:14] != b"\x08\x00":
            continue
        ip = frame[14:]
        if ip[9] != socket.IPPROTO_UDP:
            continue
        udp = ip[(ip[0] & 15) * 4:]
        yield int.from_bytes(udp[0:2], "big"), int.from_bytes(udp[2:4], "big"), bytes(udp[8:])


def main():
    port, keep, after, seconds = int(sys.argv[1]), sys.argv[2], sys.argv[3], float(sys.argv[4])
    delay = float(sys.argv[5]) if len(sys.argv) > 5 else 0.05
    new_tag = sys.argv[6] if len(sys.argv) > 6 else None
    sniffer = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0003))
    sniffer.bind(("lo", 0))
    print("watching", flush=True)
    kept = None
    for source, destination, payload in udp_payloads(sniffer, time.time() + seconds):
        text = payload.decode("latin-1")
        if kept is None and destination == port and re.search(keep, text, re.S):
            kept = payload
            if new_tag:
                kept = re.sub(r"(?m)^(To:.*;tag=)[^;\s>]+", lambda m: m.group(1) + new_tag, text).encode("latin-1")
        elif kept is not None and source == port and re.search(after, text, re.S):
            time.sleep(delay)
            sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            for _ in range(2):
                sender.sendto(kept, ("127.0.0.1", port))
            print("replayed %d bytes" % len(kept), flush=True)
            return
    print("nothing replayed", flush=True)


if __name__ == "__main__":
    main()
