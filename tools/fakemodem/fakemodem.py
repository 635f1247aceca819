#!/usr/bin/python3
"""A fake modem on one end of a pty pair, for the engine's dialling tests.

As a Hayes modem (--type 1, 4 or 5) it takes AT commands, answers them in
numeric (V0) or verbose (V1) form, echoes in E1, and answers a dial as --dial
chooses. --type 2 is a Hayes modem with its own dial form, --type 3 the modem
with the command set RSW, VV0, VQ0, DIC, EOF, VH0 and CRN. After a connection
it relays the line to a data peer (for instance the HDLC/A simulator) on a
pty pair of its own, until the engine escapes and hangs up. Written from the
modem dialogue the engine is to drive; standard library only.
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

# The dial answers of the modem with its own command set: the two-character
# code of its status answer; "connect" answers " 0" (dialling) and, once the
# call is up, the connection notice.
TYPE3_DIAL_CODES = {
    "connect": " 0",
    "ok-then-connect": " 0",
    "busy": "19",
    "nocarrier": " 3",
    "nodialtone": " 6",
    "error": " 4",
    "garbage": " x",
}
TYPE3_COMMANDS = ("RSW", "VV0", "VQ0", "DIC", "EOF", "VH0")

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
        self.type = args.type
        self.reset()
        self.online = False  # data mode: bytes go to the peer
        self.connected = False  # a call is up (online or escaped)
        self.dials = 0
        self.refusing = False
        self.line = bytearray()
        self.held = bytearray()  # trailing '+' bytes in data mode, not yet relayed
        self.last_rx = 0.0
        # Bytes for the engine, each with the time it may leave: with --delay
        # every answer leaves that long after its command came in, in order.
        self.outq = []

    def reset(self):
        # The modem with its own command set never echoes.
        self.echo = self.type != 3
        self.verbose = True

    def send(self, data, at=None):
        due = (self.last_rx if at is None else at) + self.args.delay
        if self.outq:
            due = max(due, self.outq[-1][0])
        self.outq.append((due, data))
        self.flush()

    def flush(self):
        now = time.monotonic()
        while self.outq and self.outq[0][0] <= now:
            os.write(self.fd, self.outq.pop(0)[1])

    def next_due(self):
        return self.outq[0][0] if self.outq else None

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
        if self.type == 3:
            self.command3(text)
            return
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
        if self.type == 2 and number.endswith(";"):
            self.dial2(number)
            return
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

    def dial2(self, number):
        # The second type's dial form: "+" ahead of the number takes the line
        # (OK), a blank dials; the modem stays in command mode and answers
        # the dial's result, and ATO goes into the call.
        if number.startswith("+"):
            self.result("0")
            return
        mode = self.args.dial
        if mode == "silent":
            return
        digit = DIAL_ANSWERS["connect" if mode == "ok-then-connect" else mode]
        self.result(digit)
        if digit == "1":
            self.connected = True
            self.log("CONNECT")

    # ---- the modem with its own command set (type 3) ---------------------------

    def status3(self, head, code):
        """A status answer: three characters, a blank, the two-character
        code, CR LF (8 bytes)."""
        self.log("ANSWER %s" % code.strip())
        self.send(head.encode("latin-1")[:3].ljust(3) + b" " + code.encode() + b"\r\n")

    def command3(self, text):
        up = text.strip().upper()
        if up.startswith("CRN"):
            self.dial3(text.strip()[3:])
            return
        if up not in TYPE3_COMMANDS:
            if text:
                self.log("JUNK %s" % text)
            return
        self.log("CMD %s" % up)
        if up == "VH0" and self.args.deaf_hangup:
            self.log("DEAF")
            return
        if up in ("VH0", "RSW"):
            self.hang_up()
        self.status3(up, " 4" if self.args.init_error else " 0")

    def dial3(self, number):
        self.dials += 1
        self.log("DIAL %s" % number)
        if self.args.dial == "silent":
            return
        self.status3("CRN", TYPE3_DIAL_CODES[self.args.dial])
        if self.args.dial in ("connect", "ok-then-connect"):
            # The call comes up: the connection notice, and the line is data.
            self.log("ANSWER 1")
            self.send(b" 1\r\n")
            self.connected = True
            self.online = True
            self.log("CONNECT")

    def number_ended(self):
        """The type-3 dial command has no CR: the number ends when the line
        has been quiet for the guard time."""
        if self.type == 3 and not self.online and self.line.upper().startswith(b"CRN"):
            text = self.line.decode("latin-1")
            self.line = bytearray()
            self.command(text)

    def hang_up(self):
        if self.connected:
            self.log("HANGUP")
        self.connected = False
        self.online = False

    # ---- data mode --------------------------------------------------------------

    def data_bytes(self, data):
        data = bytes(self.held) + data
        self.held = bytearray()
        if self.type == 3:
            # This modem's escape: "+++" and a CR.
            at = data.find(b"+++\r")
            if at >= 0:
                self.relay(data[:at])
                self.online = False
                self.log("ESCAPE")
                self.status3("+++", " 0")
                self.command_bytes(data[at + 4:])
                return
        # Trailing '+' may be the start of an escape: held back until more
        # bytes follow or the guard time passes.
        keep = len(data) - len(data.rstrip(b"+"))
        keep = min(keep, 3)
        if keep:
            self.held = bytearray(data[-keep:])
            data = data[:-keep]
        self.relay(data)

    def relay(self, data):
        if data:
            self.log("DATA %s" % data.hex())
            if self.peer_fd is not None:
                os.write(self.peer_fd, data)

    def guard_passed(self):
        if self.type == 3 and self.held == b"+++":
            return  # the escape is complete with its CR only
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
            self.send(data, at=time.monotonic() - self.args.delay)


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
    ap.add_argument("--type", type=int, default=1, choices=[1, 2, 3, 4, 5],
                    help="modem type: 1, 4, 5 Hayes; 2 Hayes with its own dial form; 3 own command set")
    ap.add_argument("--delay", type=float, default=0.0,
                    help="seconds between a command coming in and its answer leaving")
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
        wait = 0.05
        due = modem.next_due()
        if due is not None:
            wait = max(0.0, min(wait, due - time.monotonic()))
        ready, _, _ = select.select(fds, [], [], wait)
        modem.flush()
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
        quiet = time.monotonic() - modem.last_rx >= args.guard
        if modem.held and quiet:
            modem.guard_passed()
        if modem.line and quiet:
            modem.number_ended()


if __name__ == "__main__":
    main()
