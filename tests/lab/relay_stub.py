#!/usr/bin/env python3
"""A relay server stub for the engine's relay mode, on loopback only.

usage: relay_stub.py LISTEN_ADDR LISTEN_PORT FORMAT SECONDS
FORMAT 0 is the 40/20-character text header, 1 the 13/7-byte binary one.
Each framed datagram from the engine's relay socket is unwrapped and sent
to the destination its header names, from a socket of its own per local
source port; what comes back on that socket is framed with the local port
and sent to the relay socket. Runs for SECONDS, then ends."""
import select
import socket
import struct
import sys
import time

listen_addr, listen_port, fmt, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
server.bind((listen_addr, listen_port))
flows = {}  # local source port -> (socket towards the peer)
relay_socket = None  # where the engine's relay socket lives
deadline = time.time() + seconds


def unwrap(data):
    if fmt == 1:
        if len(data) < 13 or data[0] != 1:
            return None
        src_port = struct.unpack(">H", data[5:7])[0]
        dst = socket.inet_ntoa(data[7:11])
        dst_port = struct.unpack(">H", data[11:13])[0]
        return src_port, dst, dst_port, data[13:]
    if len(data) < 40:
        return None
    text = data[:40].decode("latin-1")
    return int(text[15:20]), text[20:35].strip(), int(text[35:40]), data[40:]


def wrap(local_port, payload):
    if fmt == 1:
        return bytes([1, 127, 0, 0]) + b"\x01" + struct.pack(">H", local_port) + payload
    return ("%-15s%-5d" % ("127.0.0.1", local_port)).encode("latin-1") + payload


while time.time() < deadline:
    readable, _, _ = select.select([server] + list(flows.values()), [], [], 0.2)
    for sock in readable:
        data, sender = sock.recvfrom(65535)
        if sock is server:
            relay_socket = sender
            frame = unwrap(data)
            if not frame:
                continue
            src_port, dst, dst_port, payload = frame
            if src_port not in flows:
                flow = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                flow.bind(("127.0.0.1", 0))
                flows[src_port] = flow
            flows[src_port].sendto(payload, (dst, dst_port))
        else:
            local_port = next(p for p, s in flows.items() if s is sock)
            if relay_socket:
                server.sendto(wrap(local_port, data), relay_socket)
