#!/usr/bin/env python3
"""Packet capture on the loopback of a lab network namespace, and the checks
the strict-peer lab tests run on it (no tcpdump needed: a raw packet socket
writes a standard pcap file that Wireshark also reads).

usage: sip_capture.py capture PCAP SECONDS  (runs until killed, at most SECONDS)
       sip_capture.py CHECK PCAP [ARGS...]  (see CHECKS below; "flow" lists the SIP messages)
Each check prints what it found; a failed check prints one line starting
"FAIL:" that names the step and exits 1."""
import os
import re
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sipp_log import header  # noqa: E402

PROXY_PORT = 5060
PACKET_OUTGOING = 4  # the same packet is seen again as it comes in
COMPACT = {"v": "via", "f": "from", "t": "to", "i": "call-id", "m": "contact", "l": "content-length",
           "c": "content-type", "k": "supported", "e": "content-encoding", "s": "subject"}


def capture(path, seconds):
    sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0003))
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
    sock.bind(("lo", 0))
    end = time.time() + seconds
    with open(path, "wb", buffering=0) as out:
        out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        while time.time() < end:
            sock.settimeout(max(0.01, end - time.time()))
            try:
                frame, addr = sock.recvfrom(65535)
            except socket.timeout:
                break
            if addr[2] == PACKET_OUTGOING:
                continue
            now = time.time()
            out.write(struct.pack("<IIII", int(now), int((now % 1) * 1e6), len(frame), len(frame)) + frame)


def read_pcap(path):
    """(time, protocol, src (ip, port), dst (ip, port), payload) of every
    UDP datagram; ICMP port-unreachable as protocol "unreach" with the
    datagram's original source and destination."""
    data = open(path, "rb").read()
    packets, at = [], 24
    while at + 16 <= len(data):
        sec, usec, caplen, _ = struct.unpack_from("<IIII", data, at)
        frame = data[at + 16:at + 16 + caplen]
        at += 16 + caplen
        if len(frame) < 34 or frame[12:14] != b"\x08\x00":
            continue
        ip = frame[14:]
        ihl, proto = (ip[0] & 15) * 4, ip[9]
        src_ip, dst_ip = socket.inet_ntoa(ip[12:16]), socket.inet_ntoa(ip[16:20])
        body = ip[ihl:]
        when = sec + usec / 1e6
        if proto == 17 and len(body) >= 8:
            sport, dport = struct.unpack_from("!HH", body)
            packets.append((when, "udp", (src_ip, sport), (dst_ip, dport), body[8:]))
        elif proto == 1 and len(body) >= 36 and body[0] == 3 and body[1] == 3:
            inner = body[8:]
            iihl = (inner[0] & 15) * 4
            sport, dport = struct.unpack_from("!HH", inner, iihl)
            packets.append((when, "unreach", (socket.inet_ntoa(inner[12:16]), sport),
                            (socket.inet_ntoa(inner[16:20]), dport), b""))
    return packets


def parse_sip(payload):
    text = payload.decode("latin-1")
    if not re.match(r"^(SIP/2\.0 \d{3}|[A-Z]+ \S+ SIP/2\.0)", text):
        return None
    head, _, body = text.replace("\r\n", "\n").partition("\n\n")
    lines = head.split("\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        name = name.strip().lower()
        headers.setdefault(COMPACT.get(name, name), []).append(value.strip())
    return {"start": lines[0].strip(), "headers": headers, "body": body}


def sip_messages(packets):
    out = []
    for when, proto, src, dst, payload in packets:
        if proto != "udp":
            continue
        msg = parse_sip(payload)
        if msg:
            msg.update(time=when, src=src, dst=dst)
            out.append(msg)
    return out


def status(msg):
    m = re.match(r"SIP/2\.0 (\d{3})", msg["start"])
    return int(m.group(1)) if m else None


def method(msg):
    return header(msg, "cseq").split()[-1] if header(msg, "cseq") else ""


def cseq_number(msg):
    return int(header(msg, "cseq").split()[0])


def uri_user(value):
    m = re.search(r"sips?:([^@;>]+)@", value)
    return m.group(1) if m else ""


def tag(value):
    m = re.search(r";\s*tag=([^;>\s]+)", value)
    return m.group(1) if m else ""


def sdp_media(msg):
    """(address, port) of the first audio stream of the message's SDP, or None."""
    addr = re.search(r"^c=IN IP4 (\S+)", msg["body"], re.M)
    port = re.search(r"^m=audio (\d+)", msg["body"], re.M)
    return (addr.group(1), int(port.group(1))) if addr and port else None


PROBLEMS = []


def problem(why):
    """A failed check after which the next checks still tell something."""
    if why not in PROBLEMS:
        PROBLEMS.append(why)
        print("FAIL: " + why)


def fail(why):
    problem(why)
    sys.exit(1)


def check_non_2xx_acks(dialog, caller_port):
    """Each final refusal of the caller's INVITE (a 407, a 487) is
    acknowledged by the caller with an ACK that carries the response's To
    tag (RFC 3261 17.1.1.3), so that the proxy's transaction ends."""
    for resp in dialog:
        if not (status(resp) and status(resp) >= 300 and method(resp) == "INVITE" and resp["dst"][1] == caller_port):
            continue
        acks = [m for m in dialog if m["start"].startswith("ACK ") and m["src"][1] == caller_port
                and cseq_number(m) == cseq_number(resp) and m["time"] >= resp["time"]]
        if not acks:
            problem("the caller sent no ACK to '%s'" % resp["start"])
        elif tag(header(acks[0], "to")) != tag(header(resp, "to")):
            problem("the caller's ACK to '%s' lacks the response's To tag (ACK To: %s)"
                    % (resp["start"], header(acks[0], "to")))


def check_registrations(packets, args):
    """registrations AOR:SIP_PORT:MIN_ACCEPTED[:MAX_SENT] ...: every
    REGISTER of each account was accepted (no final refusal, no digest
    answer challenged again), at least MIN_ACCEPTED of them with a 200, at
    most MAX_SENT sent in all (no storm of REGISTERs), and the binding the
    registrar keeps names the phone's SIP port."""
    msgs = sip_messages(packets)
    for spec in args:
        aor, sip_port, minimum, maximum = (spec + ":").split(":")[:4]
        requests = [m for m in msgs if m["start"].startswith("REGISTER ") and uri_user(header(m, "to")) == aor
                    and m["dst"][1] == PROXY_PORT]
        if not requests:
            problem("%s: no REGISTER reached the registrar" % aor)
            continue
        accepted, lines = 0, {}
        for req in requests:
            key = (header(req, "call-id"), header(req, "cseq"))
            answers = [m for m in msgs if status(m) and status(m) >= 200 and m["src"][1] == PROXY_PORT
                       and (header(m, "call-id"), header(m, "cseq")) == key]
            codes = sorted({"%d %s%s" % (status(a), a["start"].split(" ", 2)[2],
                                           " (%s)" % header(a, "p-registrar-error") if header(a, "p-registrar-error")
                                           else "") for a in answers})
            contact = header(req, "contact")
            line = "%s CSeq %s Call-ID %s Contact %s -> %s" % (aor, header(req, "cseq"), header(req, "call-id"),
                                                             contact, ", ".join(codes) or "no answer")
            lines[line] = lines.get(line, 0) + 1
            if any(status(a) == 200 for a in answers):
                accepted += 1
            refused = [c for c in codes if not c.startswith(("200", "401"))]
            if refused:
                problem("REGISTER refused: %s (%s, CSeq %s)" % (refused[0], aor, header(req, "cseq")))
            elif header(req, "authorization") and any(c.startswith("401") for c in codes):
                problem("REGISTER digest answer challenged again (%s, CSeq %s)" % (aor, header(req, "cseq")))
            if contact != "*" and not re.search(r"@[^:;>]+:%s[;>]" % sip_port, contact):
                problem("REGISTER Contact of %s does not name the phone's SIP port %s: %s" % (aor, sip_port, contact))
        for line, count in lines.items():
            print("  REGISTER %s%s" % (line, " (%d times)" % count if count > 1 else ""))
        if maximum and len(requests) > int(maximum):
            problem("%s: %d REGISTERs sent, expected at most %s" % (aor, len(requests), maximum))
        if accepted < int(minimum):
            problem("%s: %d REGISTERs accepted with 200, expected at least %s" % (aor, accepted, minimum))
    if not PROBLEMS:
        print("registrations ok")


def find_invite(msgs, caller_port, callee):
    """The first INVITE of the latest call from that port to that number."""
    calls = [header(m, "call-id") for m in msgs if m["start"].startswith("INVITE ") and m["src"][1] == caller_port
             and m["dst"][1] == PROXY_PORT and uri_user(m["start"]) == callee]
    if not calls:
        fail("no INVITE to %s from SIP port %d reached the proxy" % (callee, caller_port))
    return next(m for m in msgs if m["start"].startswith("INVITE ") and header(m, "call-id") == calls[-1])


def dialog_of(msgs, invite):
    return [m for m in msgs if header(m, "call-id") == header(invite, "call-id")]


def check_call(packets, args):
    """call CALLER_PORT CALLEE CALLEE_PORT HANGUP_BY: the call from the phone
    on CALLER_PORT to the number CALLEE (whose phone listens on CALLEE_PORT)
    formed through the proxy, RTP flowed both ways to the ports each SDP
    offered, and the BYE of HANGUP_BY ("caller" or "callee") was answered
    200 by the other phone, through the proxy, back to the sender."""
    caller_port, callee, callee_port, hangup_by = int(args[0]), args[1], int(args[2]), args[3]
    msgs = sip_messages(packets)
    invite = find_invite(msgs, caller_port, callee)
    dialog = dialog_of(msgs, invite)
    check_non_2xx_acks(dialog, caller_port)
    to_callee = [m for m in dialog if m["start"].startswith("INVITE ") and m["dst"][1] == callee_port]
    if not to_callee:
        targets = sorted({"%s:%d" % m["dst"] for m in dialog if m["start"].startswith("INVITE ")
                          and m["src"][1] == PROXY_PORT})
        finals = sorted({m["start"] for m in dialog if status(m) and status(m) >= 300 and m["dst"][1] == caller_port})
        fail("INVITE never reached the callee's SIP port %d (the proxy forwarded it %s; the caller got %s)"
             % (callee_port, "to " + ", ".join(targets) if targets else "nowhere",
                ", ".join(finals) or "no final answer"))
    oks = [m for m in dialog if status(m) == 200 and method(m) == "INVITE" and m["src"][1] == callee_port]
    if not oks:
        fail("the callee sent no 200 OK to the INVITE")
    ok = oks[0]
    if not tag(header(ok, "to")):
        fail("the callee's 200 OK to the INVITE has no To tag: %s" % header(ok, "to"))
    if not [m for m in dialog if status(m) == 200 and method(m) == "INVITE" and m["dst"][1] == caller_port]:
        fail("the 200 OK to the INVITE never reached the caller")
    acks = [m for m in dialog if m["start"].startswith("ACK ") and m["dst"][1] == callee_port]
    if not acks:
        sent = [m for m in dialog if m["start"].startswith("ACK ") and m["src"][1] == caller_port]
        fail("the ACK to the 200 OK never reached the callee (caller sent %d ACK(s)%s)"
             % (len(sent), ", to " + "%s:%d" % sent[0]["dst"] if sent else ""))
    print("dialog formed: INVITE, 200 OK with To tag, ACK at the callee")
    byes = [m["time"] for m in dialog if m["start"].startswith("BYE ")]
    check_media(packets, invite, ok, acks[0]["time"], byes[0] if byes else float("inf"))
    check_bye(dialog, caller_port, callee_port, hangup_by)


def rtp_count(packets, dst, start, end):
    inside = [p for p in packets if p[3] == dst and start <= p[0] <= end]
    sent = sum(1 for p in inside if p[1] == "udp" and p[2][1] != PROXY_PORT)
    refused = sum(1 for p in inside if p[1] == "unreach")
    return sent, refused


def check_media(packets, offer, answer, acked, ended):
    """Between the ACK and the first BYE (less a margin for the moments in
    which one side has already closed its voice or not yet opened it), RTP
    reaches, both ways, the address and port that each side's SDP offered,
    and no ICMP port unreachable comes back."""
    start, end = acked + 0.2, ended - 0.2
    for name, msg in (("caller", offer), ("callee", answer)):
        media = sdp_media(msg)
        if not media:
            problem("the %s's SDP has no audio stream" % name)
            continue
        sent, refused = rtp_count(packets, media, start, end)
        print("RTP to the %s's offered %s:%d during the call: %d datagrams, %d ICMP port unreachable"
              % (name, media[0], media[1], sent, refused))
        if sent < 25:
            problem("no RTP to the %s's offered port %d (%d datagrams)" % (name, media[1], sent))
        elif refused:
            problem("RTP to the %s's offered port %d refused: %d ICMP port unreachable (nobody listens)"
                    % (name, media[1], refused))


def check_bye(dialog, caller_port, callee_port, hangup_by):
    sender, receiver = (caller_port, callee_port) if hangup_by == "caller" else (callee_port, caller_port)
    byes = [m for m in dialog if m["start"].startswith("BYE ") and m["src"][1] == sender]
    if not byes:
        fail("the %s sent no BYE" % hangup_by)
    proxy_answers = sorted({m["start"] for m in dialog if status(m) and method(m) == "BYE" and m["dst"][1] == sender
                            and m["src"][1] == PROXY_PORT and status(m) != 200})
    if not [m for m in dialog if m["start"].startswith("BYE ") and m["dst"][1] == receiver]:
        fail("the %s's BYE never reached the other phone (answers: %s)"
             % (hangup_by, ", ".join(proxy_answers) or "none"))
    if not [m for m in dialog if status(m) == 200 and method(m) == "BYE" and m["dst"][1] == sender]:
        answers = sorted({m["start"] for m in dialog if status(m) and method(m) == "BYE"})
        fail("the 200 to the %s's BYE never reached it (answers seen: %s; %d BYE(s) sent)"
             % (hangup_by, ", ".join(answers) or "none", len(byes)))
    if len(byes) > 1:
        fail("the %s sent its BYE %d times: the 200 came back too late or elsewhere" % (hangup_by, len(byes)))
    print("BYE from the %s answered 200 through the proxy" % hangup_by)


def check_cancel(packets, args):
    """cancel CALLER_PORT CALLEE CALLEE_PORT: a CANCEL while ringing
    reached the callee, which answered the INVITE with 487 and the CANCEL
    with 200; the 487 reached the caller and the proxy's ACK ended it."""
    caller_port, callee, callee_port = int(args[0]), args[1], int(args[2])
    msgs = sip_messages(packets)
    dialog = dialog_of(msgs, find_invite(msgs, caller_port, callee))
    check_non_2xx_acks(dialog, caller_port)
    if not [m for m in dialog if m["start"].startswith("INVITE ") and m["dst"][1] == callee_port]:
        fail("INVITE never reached the callee's SIP port %d" % callee_port)
    if not [m for m in dialog if status(m) == 180 and m["dst"][1] == caller_port]:
        fail("the caller heard no 180 Ringing")
    if not [m for m in dialog if m["start"].startswith("CANCEL ") and m["dst"][1] == callee_port]:
        fail("the CANCEL never reached the callee")
    from_callee = [m for m in dialog if m["src"][1] == callee_port and status(m)]
    if not [m for m in from_callee if status(m) == 487 and method(m) == "INVITE"]:
        got = sorted({"%s (CSeq %s)" % (m["start"], header(m, "cseq")) for m in from_callee if status(m) >= 300})
        fail("the callee's 487 does not answer the INVITE: %s" % (", ".join(got) or "no 487"))
    if not [m for m in from_callee if status(m) == 200 and method(m) == "CANCEL"]:
        fail("the callee sent no 200 to the CANCEL")
    if not [m for m in dialog if status(m) == 487 and m["dst"][1] == caller_port]:
        fail("the 487 never reached the caller")
    resent = len([m for m in dialog if status(m) == 487 and m["dst"][1] == caller_port])
    if resent > 1:
        fail("the proxy sent its 487 to the caller %d times: the caller's ACK did not end the transaction" % resent)
    if not PROBLEMS:
        print("CANCEL while ringing: 487 to the INVITE, 200 to the CANCEL, 487 at the caller, ACKed")


def show_flow(packets, args):
    """flow: one line per SIP message, to read what happened by hand."""
    for m in sip_messages(packets):
        print("%.3f %s:%d -> %s:%d %s | %s" % (m["time"], m["src"][0], m["src"][1], m["dst"][0], m["dst"][1],
                                               m["start"], header(m, "cseq")))


CHECKS = {"registrations": check_registrations, "call": check_call, "cancel": check_cancel, "flow": show_flow}

if __name__ == "__main__":
    if sys.argv[1] == "capture":
        capture(sys.argv[2], float(sys.argv[3]))
    else:
        CHECKS[sys.argv[1]](read_pcap(sys.argv[2]), sys.argv[3:])
        sys.exit(1 if PROBLEMS else 0)
