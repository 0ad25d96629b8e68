#!/usr/bin/env python3
"""A stand-in for the provider's provisioning service, for development and
tests: it answers the dialer's login, balance, rate and transaction requests
("GET <any path>?strXML=<Send>...</Send>") from a small table of subscribers,
over HTTP and, given a certificate, HTTPS. Loopback only.

Credentials travel scrambled (RC4 with the dialer's key, lowercase hex); the
default key is the dialer's default (shell/StringScrambler.h).

A subscriber entry may carry "content", a table from content id (the body
of a content NOTIFY, sent back as a transaction's RequestID) to the name of
a file of --pages: the transaction's answer then names that file's address
on this server in ContentURL.

A subscriber entry may carry "links_data", the login answer's placements
of the link pages' pop-ups ("id x,y,w,h mode;...").

A subscriber entry may carry "upgrade_type" and "upgrade_data", the
login answer's upgrade offer; "{host}" in the data stands for this
server's address as the request named it.

A subscriber entry may carry "fault" to make its login answer go wrong on
purpose: "error" (ErrorID from "error_id", Describtion from "description"),
"omit" (leave out the tags listed in "omit"), "truncated", "oversized",
"not-xml", "http-500" or "slow" ("delay" seconds). Tests use these.

A link button's page ("GET /links?d=<scrambled uid=...;pin=...;
dialerid=...;urlid=N>") is the file "link-N.html" of --pages, with
"{name}", "{balance}" and "{rate}" replaced by the subscriber's whose SIP
user id and PIN the parameter names (tools/provider-stub/pages holds the
local provider's own).

On start it prints "http PORT" and, with HTTPS, "https PORT", then serves
until killed.
"""
import argparse
import html
import json
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DEFAULT_KEY = "q7Lm2VxR9tKc4WbZ8pNs3HdY6f"


def rc4(key: bytes, data: bytes) -> bytes:
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for b in data:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) % 256])
    return bytes(out)


def scramble(key: bytes, text: str) -> str:
    return rc4(key, text.encode()).hex() if text else ""


def unscramble(key: bytes, hexed: str) -> str:
    try:
        return rc4(key, bytes.fromhex(hexed[: len(hexed) // 2 * 2])).decode(errors="replace")
    except ValueError:
        return ""


def tag(text: str, name: str):
    """The dialer's own rule: first opening tag, next closing tag after it."""
    start = text.find("<" + name + ">")
    if start < 0:
        return None
    begin = start + len(name) + 2
    end = text.find("</" + name + ">", start)
    return text[begin:] if end < 0 else text[begin:end]


def element(name: str, value) -> str:
    return "<%s>%s</%s>" % (name, value, name)


NO_SUCH_PAGE = b"<html>no such page</html>"


class Provider:
    def __init__(self, subscribers, key: bytes, pages=None):
        self.subscribers = subscribers
        self.key = key
        self.pages = pages

    def find(self, user_field, pin_field, xml):
        user = unscramble(self.key, tag(xml, "UserID") or "")
        pin = unscramble(self.key, tag(xml, "PIN") or "")
        for s in self.subscribers:
            if s.get(user_field) == user and s.get(pin_field) == pin:
                return s
        return None

    def read_page(self, name: str):
        """The bytes of the plain file `name` of --pages, or None when there is none."""
        if not self.pages or not name or name.startswith("."):
            return None
        try:
            with open(self.pages + "/" + name, "rb") as f:
                return f.read()
        except OSError:
            return None

    def link_page(self, scrambled: str):
        """(status, body bytes) of a link button's page."""
        fields = dict(f.split("=", 1) for f in unscramble(self.key, scrambled).split(";") if "=" in f)
        url_id = fields.get("urlid", "")
        body = self.read_page("link-%s.html" % url_id) if url_id.isdigit() else None
        if body is None:
            return 404, NO_SUCH_PAGE
        text = body.decode("utf-8")
        s = next((s for s in self.subscribers
                  if s.get("sip_user") == fields.get("uid") and s.get("sip_pin") == fields.get("pin")), {})
        for name in ("name", "balance", "rate"):
            text = text.replace("{%s}" % name, html.escape(str(s.get(name, "-"))))
        return 200, text.encode()

    def answer(self, xml: str, host: str = "127.0.0.1"):
        """(status, body bytes, subscriber) for a request XML."""
        if tag(xml, "KeepTrans") is not None:
            return self.transaction(xml, host)
        if tag(xml, "Version") is not None:
            return self.login(xml, host)
        if tag(xml, "RequestID") == "139":
            s = self.find("sip_user", "sip_pin", xml)
            if not s:
                return 200, b"<Reply><ErrorID>1</ErrorID></Reply>", None
            body = element("ErrorID", 0) + element("TransID", tag(xml, "TransID") or "")
            body += element("Rate", s.get("rate", "0.020"))
            body += element("Description", "Rate for " + (tag(xml, "PhoneNumber") or ""))
            return 200, ("<Reply>" + body + "</Reply>").encode(), s
        s = self.find("sip_user", "sip_pin", xml)
        if not s:
            return 200, b"<Reply><ErrorID>1</ErrorID></Reply>", None
        body = element("ErrorID", 0) + element("Balance", s.get("balance", "0.00"))
        body += element("UserName", s.get("name", ""))
        return 200, ("<Reply>" + body + "</Reply>").encode(), s

    def transaction(self, xml: str, host: str):
        user = unscramble(self.key, tag(xml, "UserID") or "")
        for s in self.subscribers:
            if s.get("user") != user:
                continue
            name = s.get("content", {}).get(tag(xml, "RequestID"))
            if name:
                body = element("ErrorID", 0) + element("ContentURL", "http://%s/%s" % (host, name))
                return 200, ("<Reply>" + body + "</Reply>").encode(), s
        return 200, b"<Reply><ErrorID>0</ErrorID></Reply>", None

    def login(self, xml: str, host: str):
        s = self.find("user", "pin", xml)
        if not s:
            body = element("ErrorID", 1) + element("Describtion", "Invalid user id or PIN")
            return 200, ("<Reply>" + body + "</Reply>").encode(), None
        fields = [
            ("ErrorID", s.get("error_id", "0") if s.get("fault") == "error" else "0"),
            ("Describtion", s.get("description", "")),
            ("UserID", scramble(self.key, s["sip_user"])),
            ("PIN", scramble(self.key, s["sip_pin"])),
            ("DIDS", s.get("dids", "")),
            ("VPNFlag", "0"),
            ("TestNumber", s.get("test_number", "")),
            ("DialerSettings", s.get("dialer_settings", "")),
            ("Balance", s.get("balance", "")),
            ("UserName", s.get("name", "")),
        ]
        if "stun" in s:
            fields.append(("StunData", s["stun"]))
        if "links_data" in s:
            fields.append(("LinksData", s["links_data"]))
        if "upgrade_type" in s:
            fields.append(("UpgradeType", s["upgrade_type"]))
            fields.append(("UpgradeData", s.get("upgrade_data", "").replace("{host}", host)))
        omit = set(s.get("omit", [])) if s.get("fault") == "omit" else set()
        body = "".join(element(n, v) for n, v in fields if n not in omit)
        return 200, ("<Reply>" + body + "</Reply>").encode(), s


def make_handler(provider: Provider):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):  # requests carry credentials: no log
            pass

        def do_GET(self):
            path, _, query = self.path.partition("?")
            # Any other page keeps its own file whatever "?d=" it carries.
            if path == "/links" and query.startswith("d="):
                status, body = provider.link_page(urllib.parse.unquote(query[len("d="):]))
                return self.reply(status, body, "text/html; charset=utf-8")
            if not query.startswith("strXML="):
                return self.page(path)
            xml = urllib.parse.unquote(query[len("strXML="):])
            status, body, s = provider.answer(xml, self.headers.get("Host", "127.0.0.1"))
            fault = (s or {}).get("fault") if tag(xml, "Version") is not None else None
            if fault == "slow":
                time.sleep(min(float(s.get("delay", 5)), 30))
            elif fault == "http-500":
                return self.reply(500, b"<html>server error</html>")
            elif fault == "not-xml":
                return self.reply(200, b"<html><body>Welcome to our portal</body></html>")
            elif fault == "oversized":
                body = body + b" " * (2 << 20)
            elif fault == "truncated":
                self.send_response(200)
                self.send_header("Content-Length", str(len(body) + 100))
                self.end_headers()
                self.wfile.write(body)
                self.close_connection = True
                return
            self.reply(status, body)

        def page(self, path):
            # The provider's web pages (pop-ups): plain file names of --pages.
            body = provider.read_page(path.rsplit("/", 1)[-1])
            if body is None:
                return self.reply(404, NO_SUCH_PAGE)
            self.reply(200, body, "text/html")

        def reply(self, status, body, kind="text/xml"):
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError):
                pass

    return Handler


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


def main():
    here = __file__.rsplit("/", 1)[0]
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--http-port", type=int, default=0)
    ap.add_argument("--https-port", type=int, default=0)
    ap.add_argument("--cert", help="PEM certificate chain for HTTPS")
    ap.add_argument("--key", help="PEM private key for HTTPS")
    ap.add_argument("--subscribers", default=here + "/subscribers.json")
    ap.add_argument("--scramble-key", default=DEFAULT_KEY)
    ap.add_argument("--pages", help="folder of the web pages it serves at any other address")
    args = ap.parse_args()
    with open(args.subscribers) as f:
        provider = Provider(json.load(f), args.scramble_key.encode("latin-1"), args.pages)
    ThreadingHTTPServer.daemon_threads = True
    http = ThreadingHTTPServer(("127.0.0.1", args.http_port), make_handler(provider))
    print("http", http.server_address[1], flush=True)
    serve(http)
    if args.cert:
        https = ThreadingHTTPServer(("127.0.0.1", args.https_port), make_handler(provider))
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        https.socket = ctx.wrap_socket(https.socket, server_side=True, do_handshake_on_connect=False)
        print("https", https.server_address[1], flush=True)
        serve(https)
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    socket.setdefaulttimeout(30)
    main()
