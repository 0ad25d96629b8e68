#!/usr/bin/python3
"""A real FTP server on 127.0.0.1 for tests (Debian's pyftpdlib): serves the
files of one folder read-only, to anonymous users unless told to refuse
them, on a free port. Files can be made to misbehave on purpose:

  --fault NAME=stall    RETR NAME opens the transfer and never sends a byte
  --fault NAME=short    SIZE NAME claims 100 bytes more than the transfer holds
  --fault NAME=nosize   SIZE NAME is not implemented, so the length is unknown

Every command received is appended to --log (PASS hidden). On start it
prints "ftp PORT", then serves until killed.
"""
import argparse
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--refuse-anonymous", action="store_true")
    parser.add_argument("--fault", action="append", default=[])
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    faults = dict(f.split("=", 1) for f in args.fault)

    def fault(path):
        return faults.get(path.rsplit("/", 1)[-1])

    class Handler(FTPHandler):
        def pre_process_command(self, line, cmd, arg):
            with open(args.log, "a") as log:
                log.write(("PASS ******" if cmd == "PASS" else line) + "\n")
            return super().pre_process_command(line, cmd, arg)

        def ftp_SIZE(self, path):
            mode = fault(path)
            if mode == "nosize":
                return self.respond("502 SIZE not implemented.")
            if mode == "short":
                return self.respond("213 %d" % (self.fs.getsize(path) + 100))
            return super().ftp_SIZE(path)

        def ftp_RETR(self, file):
            if fault(file) == "stall":
                # The transfer is announced, the data connection stays silent.
                return self.respond("150 File status okay. About to open data connection.")
            return super().ftp_RETR(file)

    authorizer = DummyAuthorizer()
    if not args.refuse_anonymous:
        authorizer.add_anonymous(args.root, perm="elr")
    Handler.authorizer = authorizer
    Handler.banner = "loopback test server"
    Handler.auth_failed_timeout = 0  # answer a refused login at once
    # Only warnings and errors reach stderr; the commands go to --log.
    logging.basicConfig(level=logging.WARNING)
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("ftp %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    sys.exit(main())
