#!/usr/bin/python3
"""A fake Hayes modem on one end of a pty pair, for the engine's dialling tests.

It takes AT commands, answers them in numeric (V0) or verbose (V1) form,
echoes in E1, and answers a dial as --dial chooses. After CONNECT it relays
the line to a data peer (for instance the HDLC/A simulator) on a pty pair of
its own, until the engine escapes with "+++" and hangs up with ATH or ATZ.
Written from the modem dialogue the engine is to drive; standard library only.
"""

import argparse
import os
import pty
import select
import signal
import subprocess
import sys
import time
import tty

CR = b"\r"

# Numeric and verbose result codes.
RESULTS = {
    "0": "OK",
    "1": "CONNECT",
    "3": "NO CARRIER",
    "4": "ERROR",
    "6": "NO DIALTONE",
    "7": "BUSY",
}

DIAL_ANSWERS = {
    "connect": "1",
    "busy": "7",
    "nocarrier": "3",
    "nodialtone": "6",
    "error": "4",
    "garbage": "x",
}


class Modem:
    def __init__(self, fd, args, log):
        self.fd = fd
        self.args = args
        self.log = log
        self.raw = open(args.raw, "ab", buffering=0) if args.raw else None
        self.peer_fd = None
        self.peer = None
        self.reset()
        self.online = False  # data mode: bytes go to the peer
        self.connected = False  # a call is up (online or escaped)
        self.dials = 0
        self.refusing = False
        self.line = bytearray()
        self.held = bytearray()  # trailing '+' bytes in data mode, not yet relayed
        self.last_rx = 0.0

    def reset(self):
        self.echo = True
        self.verbose = True

    def send(self, data):
        os.write(self.fd, data)

    def result(self, digit):
        self.log("ANSWER %s" % digit)
        lead = b"\r\n" if self.args.lead else b""
        if self.verbose and digit in RESULTS:
            self.send(b"\r\n" + RESULTS[digit].encode() + b"\r\n")
        else:
            self.send(lead + digit.encode() + CR)

    # ---- command mode -----------------------------------------------------------

    def command_bytes(self, data):
        for n, b in enumerate(data):
            if self.raw:
                self.raw.write(bytes([b]))
            if self.echo:
                self.send(bytes([b]))
            if b == 0x0D:
                text = self.line.decode("latin-1")
                self.line = bytearray()
                self.command(text)
                if self.online:
                    # What follows the command that connected is data.
                    self.data_bytes(data[n + 1:])
                    return
            elif b != 0x0A:
                self.line.append(b)

    def command(self, text):
        # Whatever comes before "AT" (a stray "+++", noise) is not a command.
        at = text.upper().find("AT")
        if at < 0:
            if text:
                self.log("JUNK %s" % text)
            return
        body = text[at + 2:]
        self.log("CMD AT%s" % body)
        if self.args.init_error and (self.refusing or "E0V0" in body.upper()):
            # From the initialisation on, every command is refused.
            self.refusing = True
            self.verbose = False
            self.result("4")
            return
        answer = "0"
        i = 0
        up = body.upper()
        while i < len(up):
            c = up[i]
            i += 1
            if c == "D":
                self.dial(body[i:])
                return
            if c == "&":
                i += 1
            elif c == "S":
                while i < len(up) and up[i].isdigit():
                    i += 1
                if i < len(up) and up[i] == "?":
                    i += 1
                    self.send(b"000" + CR)
                    continue
                if i < len(up) and up[i] == "=":
                    i += 1
            elif c == "E":
                self.echo = not up[i:i + 1] == "0"
            elif c == "V":
                self.verbose = not up[i:i + 1] == "0"
            elif c == "H":
                if self.args.deaf_hangup:
                    self.log("DEAF")
                    return
                self.hang_up()
            elif c == "Z":
                self.hang_up()
                self.reset()
            elif c == "O":
                if self.connected:
                    self.online = True
                    answer = "1"
                else:
                    answer = "3"
            while i < len(up) and up[i].isdigit():
                i += 1
        self.result(answer)

    def dial(self, number):
        self.dials += 1
        self.log("DIAL %s" % number)
        if number.endswith(";"):
            self.result("0")
            return
        mode = self.args.dial
        if mode == "ok-then-connect":
            mode = "connect" if self.dials > 1 else None
            if mode is None:
                self.result("0")
                return
        if mode == "silent":
            return
        digit = DIAL_ANSWERS[mode]
        self.result(digit)
        if digit == "1":
            self.connected = True
            self.online = True
            self.log("CONNECT")

    def hang_up(self):
        if self.connected:
            self.log("HANGUP")
        self.connected = False
        self.online = False

    # ---- data mode --------------------------------------------------------------

    def data_bytes(self, data):
        data = bytes(self.held) + data
        self.held = bytearray()
        # Trailing '+' may be the start of an escape: held back until more
        # bytes follow or the guard time passes.
        keep = len(data) - len(data.rstrip(b"+"))
        keep = min(keep, 3)
        if keep:
            self.held = bytearray(data[-keep:])
            data = data[:-keep]
        if data:
            self.log("DATA %s" % data.hex())
            if self.peer_fd is not None:
                os.write(self.peer_fd, data)

    def guard_passed(self):
        if self.online and self.held == b"+++":
            self.held = bytearray()
            self.online = False
            self.log("ESCAPE")
            self.result("0")
        elif self.online and self.held:
            self.log("DATA %s" % self.held.hex())
            if self.peer_fd is not None:
                os.write(self.peer_fd, bytes(self.held))
            self.held = bytearray()

    def from_engine(self, data):
        self.last_rx = time.monotonic()
        if self.online:
            self.data_bytes(data)
        else:
            self.command_bytes(data)

    def from_peer(self, data):
        if self.online:
            self.send(data)


def start_peer(argv, log):
    """Starts the data peer on a pty of its own; its master side and process."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    tty.setraw(master)
    name = os.ttyname(slave)
    cmd = [a.replace("{tty}", name) for a in argv]
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE)
    greeting = proc.stdout.readline().decode(errors="replace").strip()
    log("PEER %s" % greeting)
    # The slave stays open here too, so that the master never reads an end
    # of file between the peer's reads.
    return master, slave, proc


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--tty", required=True, help="the modem's end of the pty pair")
    ap.add_argument("--dial", default="connect", choices=sorted(list(DIAL_ANSWERS) + ["silent", "ok-then-connect"]))
    ap.add_argument("--lead", action="store_true", help="numeric answers begin with CR LF")
    ap.add_argument("--init-error", action="store_true", help="answer the initialisation with ERROR")
    ap.add_argument("--deaf-hangup", action="store_true", help="ATH is neither carried out nor answered")
    ap.add_argument("--guard", type=float, default=0.2, help="seconds of quiet after +++ (escape)")
    ap.add_argument("--log", help="event log, one line per command, answer and state change")
    ap.add_argument("--raw", help="every byte received in command mode is appended here")
    ap.add_argument("peer", nargs=argparse.REMAINDER, help="-- data peer command; {tty} is its pty")
    args = ap.parse_args()
    peer_argv = args.peer[1:] if args.peer[:1] == ["--"] else args.peer

    logf = open(args.log, "a", buffering=1) if args.log else None

    def log(text):
        if logf:
            logf.write(text + "\n")

    procs = []

    def stop(*_):
        for p in procs:
            p.terminate()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    fd = os.open(args.tty, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    modem = Modem(fd, args, log)
    if peer_argv:
        modem.peer_fd, _slave, proc = start_peer(peer_argv, log)
        procs.append(proc)
    print("READY", flush=True)
    while True:
        fds = [fd] + ([modem.peer_fd] if modem.peer_fd is not None else [])
        ready, _, _ = select.select(fds, [], [], 0.05)
        if fd in ready:
            try:
                data = os.read(fd, 4096)
            except OSError:
                data = b""
            if data:
                modem.from_engine(data)
            else:
                # The engine's end is closed for the moment (it may open it
                # again): nothing to read until then.
                time.sleep(0.02)
        if modem.peer_fd is not None and modem.peer_fd in ready:
            try:
                data = os.read(modem.peer_fd, 4096)
            except OSError:
                data = b""
            if data:
                modem.from_peer(data)
        if modem.held and time.monotonic() - modem.last_rx >= args.guard:
            modem.guard_passed()


if __name__ == "__main__":
    main()
