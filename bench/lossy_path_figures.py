#!/usr/bin/env python3
"""The figures of the lossy-path benchmark, from the capture on the phones'
side of the impaired link (what each phone sent and what reached it) and
the engine's own events, each phone as one line and the goals below:

- registration lapses: the time from one REGISTER's 200 to the next one
  that reached the phone was longer than the grant (or the run ended past
  the last grant); the phone was unreachable meanwhile;
- false refusals: the engine told the user that its user id or PIN was
  not accepted (event 401 or 403), which never holds in this lab;
- a call connected (its 200 was ACKed), carried audio both ways (RTP each
  way between the media addresses of its two SDPs, after the 200) and
  ended cleanly (its BYE answered 200); a call the far party placed that
  never reached the phone counts as not connected;
- set-up: the phone's first INVITE to the first 200 that reached it.

usage: lossy_path_figures.py BENCH_DIR LAB_DIR WORK_DIR PCAP"""
import json
import os
import statistics
import sys

sys.path.insert(0, sys.argv[1])
sys.path.insert(0, sys.argv[2])
from bench_goal import report  # noqa: E402
from sip_capture import bindings, method, read_pcap, sdp_media, sip_messages, status, tag  # noqa: E402
from sipp_log import header  # noqa: E402

WORK, PCAP = sys.argv[3], sys.argv[4]
MIN_RTP = 25  # half a second of 20 ms packets each way
RUN = json.load(open(os.path.join(WORK, "rounds.json")))


def lapses(msgs, phone):
    """(count, seconds unreachable) of the phone's registration over the run."""
    grants = []
    for m in msgs:
        if m["dst"] == phone and status(m) == 200 and method(m) == "REGISTER":
            seconds = [s for port, s in bindings(m) if port == phone[1]]
            if seconds and seconds[0] > 0:
                grants.append((m["time"], seconds[0]))
    if not grants:
        return 1, RUN["end"] - RUN["start"]
    count, lost = 0, 0.0
    ends = [t for t, _ in grants[1:]] + [RUN["end"]]
    for (at, grant), following in zip(grants, ends):
        if following > at + grant:
            count, lost = count + 1, lost + following - at - grant
    return count, lost


def rtp(packets, src, dst, since, until):
    return sum(1 for when, proto, s, d, payload in packets
               if proto == "udp" and s == src and d == dst and since <= when <= until and payload[:1] == b"\x80")


def calls(msgs, packets, phone):
    """One record per call the phone placed or was offered: its way, set-up
    seconds (placed calls), and whether it connected, carried audio both
    ways and ended cleanly."""
    found = {}
    for m in msgs:
        if m["start"].startswith("INVITE ") and not tag(header(m, "to")) and phone in (m["src"], m["dst"]):
            found.setdefault(header(m, "call-id"), m)
    out = []
    for call_id, invite in found.items():
        placed = invite["src"] == phone
        dialog = [m for m in msgs if header(m, "call-id") == call_id]
        oks = [m for m in dialog if status(m) == 200 and method(m) == "INVITE"
               and (m["dst"] == phone) == placed]
        acks = [m for m in dialog if m["start"].startswith("ACK ") and (m["src"] == phone) == placed]
        byes = [m for m in dialog if m["start"].startswith("BYE ")]
        # The first BYE, whoever sent it, answered 200 (not 481 or nothing).
        bye_oks = [m for m in dialog if byes and status(m) == 200 and method(m) == "BYE"
                   and header(m, "cseq") == header(byes[0], "cseq") and m["dst"] == byes[0]["src"]]
        record = {"placed": placed, "setup": oks[0]["time"] - invite["time"] if placed and oks else None,
                  "connected": bool(oks and acks), "audio": False, "clean": bool(bye_oks)}
        if oks:
            offer, answer = sdp_media(invite), sdp_media(oks[0])
            ours, theirs = (offer, answer) if placed else (answer, offer)
            until = byes[0]["time"] if byes else RUN["end"]
            if ours and theirs:
                record["audio"] = (rtp(packets, ours, theirs, oks[0]["time"], until) >= MIN_RTP and
                                   rtp(packets, theirs, ours, oks[0]["time"], until) >= MIN_RTP)
        out.append(record)
    return out


def spread(values):
    if not values:
        return "none"
    return "%.2f s [%.2f..%.2f]" % (statistics.median(values), min(values), max(values))


def false_refusals():
    with open(os.path.join(WORK, "engine.out")) as f:
        return sum(1 for line in f if "WM_ENGINE_EVENT code=401 " in line or "WM_ENGINE_EVENT code=403 " in line)


def main():
    packets = read_pcap(PCAP)
    msgs = sip_messages(packets)
    rounds = RUN["rounds"]
    print("%d rounds of %d asked, %.1f minutes, each phone placing one call and taking one a round"
          % (rounds, RUN["asked"], (RUN["end"] - RUN["start"]) / 60))
    setups, failed = {}, {}
    print("%-8s %-26s %-26s %-26s %-24s %s" % ("phone", "connected (out / in)", "audio both ways (out / in)",
                                                 "ended cleanly (out / in)", "set-up median [range]",
                                                 "registration lapses"))
    engine_lapses = 0
    for name in ("engine", "baresip"):
        phone = tuple(RUN[name])
        records = calls(msgs, packets, phone)
        out = [r for r in records if r["placed"]]
        inc = [r for r in records if not r["placed"]]

        def tally(key):
            return "%d / %d of %d each" % (sum(r[key] for r in out), sum(r[key] for r in inc), rounds)
        count, lost = lapses(msgs, phone)
        setups[name] = [r["setup"] for r in out if r["setup"] is not None]
        failed[name] = 2 * rounds - sum(1 for r in records if r["connected"] and r["audio"] and r["clean"])
        print("%-8s %-26s %-26s %-26s %-24s %d, %.1f s unreachable" % (
            name, tally("connected"), tally("audio"), tally("clean"), spread(setups[name]), count, lost))
        if name == "engine":
            engine_lapses = count
    print("baresip's calls that did not connect, carry audio both ways and end cleanly: %d" % failed["baresip"])
    report("engine registration lapses (60 s grants)", engine_lapses, "<=", 0)
    report("engine false 'user id or PIN not accepted'", false_refusals(), "<=", 0)
    report("engine calls that did not connect, carry audio both ways and end cleanly",
                 failed["engine"], "<=", 0)
    if setups["engine"] and setups["baresip"]:
        report("engine set-up median / baresip's", statistics.median(setups["engine"]) /
                     statistics.median(setups["baresip"]), "<=", 1.5, "x")
        report("engine worst set-up / baresip's", max(setups["engine"]) / max(setups["baresip"]), "<=",
                     1.5, "x")
    else:
        print("set-up: no connected call of %s to compare" % ("the engine" if not setups["engine"] else "baresip"))


if __name__ == "__main__":
    main()
