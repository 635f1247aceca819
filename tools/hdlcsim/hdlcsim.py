#!/usr/bin/python3
"""HDLC/A scale simulator: the scale's end of the byte-oriented HDLC/A link,
on one end of a pty pair or on a TCP port, for tests of the engine.

Written from the wire description of the frames and of the link (addresses,
control bytes, sequence numbers), not from the engine's code. With --jobs it
also answers the framed job protocol (edv.py) over the framed channel
(framed.py). See README.md.
"""

import argparse
import os
import random
import select
import signal
import socket
import struct
import sys
import time
import tty

import edv
import framed

DLE, STX, ETX, SYN = 0x10, 0x02, 0x03, 0x16
NOISE = bytes([0x55, 0x10, 0x16, 0xAA, 0x10, 0x41, 0x10])
SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)


def crc16(data):
    """CRC-16/MCRF4XX: reflected polynomial 0x8408, start 0xFFFF, no final XOR."""
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc


def lrc(data):
    v = 0xFF
    for b in data:
        v ^= b
    return v


def check_bytes(content, use_crc):
    if use_crc:
        c = crc16(content)
        return bytes([c & 0xFF, c >> 8])
    v = lrc(content)
    return bytes([v, v ^ 0xFF])


def stuff(data):
    return data.replace(b"\x10", b"\x10\x10")


def frame(addr, ctrl, info, use_crc):
    content = bytes([addr, ctrl]) + info
    return b"\x10\x02" + stuff(content) + b"\x10\x03" + check_bytes(content, use_crc)


def has_info(ctrl):
    c = ctrl & ~0x10
    return (c & 1) == 0 or c in (0x03, 0xE3, 0x87)


class Parser:
    """Hunts DLE STX, collects up to DLE ETX and the two check bytes."""

    def __init__(self, use_crc):
        self.use_crc = use_crc
        self.state = "hunt"
        self.body = bytearray()
        self.checks = bytearray()

    def feed(self, data):
        out = []
        for b in data:
            s = self.state
            if s == "hunt":
                if b == DLE:
                    self.state = "hunt_dle"
            elif s == "hunt_dle":
                if b == STX:
                    self.body = bytearray()
                    self.state = "body"
                elif b != DLE:
                    self.state = "hunt"
            elif s == "body":
                if b == DLE:
                    self.state = "body_dle"
                else:
                    self.body.append(b)
            elif s == "body_dle":
                if b == DLE:
                    self.body.append(DLE)
                    self.state = "body"
                elif b == ETX:
                    self.checks = bytearray()
                    self.state = "check"
                else:
                    out.append(("bad", bytes(self.body)))
                    self.state = "hunt_dle" if b == DLE else "hunt"
            elif s == "check":
                self.checks.append(b)
                if len(self.checks) == 2:
                    self.state = "hunt"
                    body = bytes(self.body)
                    if len(body) >= 2 and bytes(self.checks) == check_bytes(body, self.use_crc):
                        out.append(("frame", body))
                    else:
                        out.append(("bad", body))
        return out


class Scale:
    def __init__(self, args, write, log, tables=None, on_change=lambda: None, rng=None):
        self.a = args
        self.write_raw = write
        self.log = log
        self.parser = Parser(args.check == "crc")
        self.vs = 0  # N(S) of our next I-frame
        self.vr = 0  # N(S) we expect next from the engine
        self.last_rx = None
        # Own telegrams: (information, whether a missing-packet answer is
        # awaited once it is acknowledged).
        self.own = [(bytes.fromhex(h), False) for h in args.tell]
        self.outstanding = None
        self.sent_at = 0.0
        self.waiting = None  # until when our split message awaits its missing-packet answer
        self.last_tx = b""
        self.pending = []  # (due time, frame bytes)
        self.rng = rng or random.Random(args.seed)
        self.packets = 0  # packets of split messages received
        self.telegrams = 0  # telegrams received on this connection
        self.channel = framed.Channel(args.inmo, args.kenn, args.comp, args.pack, log)
        self.device = edv.Device(args, tables if tables is not None else {}, log, on_change) if args.jobs else None

    def roll(self, percent):
        return percent > 0 and self.rng.random() * 100 < percent

    # ---- output
    def send(self, addr, ctrl, info=b"", delay=0.0, corrupt=False):
        if self.a.silence:
            return
        data = frame(addr, ctrl, info, self.a.check == "crc")
        corrupt = corrupt or self.roll(self.a.corrupt_rate)
        if delay:
            self.pending.append((time.monotonic() + delay, addr, ctrl, data))
            return
        self._out(addr, ctrl, data, corrupt)

    def _out(self, addr, ctrl, data, corrupt=False):
        if self.a.noise:
            self.write_raw(NOISE)
        self.last_tx = data  # a repetition is the good frame
        if corrupt:
            data = data[:-1] + bytes([data[-1] ^ 0x5A])
            self.log("TX-BADCRC %02x" % ctrl)
        self.write_raw(data)
        self.log("TX %02x %02x" % (addr, ctrl))

    def tick(self):
        now = time.monotonic()
        due = [p for p in self.pending if p[0] <= now]
        self.pending = [p for p in self.pending if p[0] > now]
        for _, addr, ctrl, data in due:
            self._out(addr, ctrl, data)
        if self.waiting is not None and now > self.waiting:
            self.waiting = None
            self.log("NO-ANSWER")
            self.send_own()
        if self.outstanding is not None and self.a.resend_after and now - self.sent_at > self.a.resend_after:
            # Our telegram was lost or spoiled on the way: send it again.
            self.log("RESENT")
            self.send_outstanding()

    def send_own(self):
        if self.outstanding is None and self.own and self.waiting is None:
            self.outstanding = self.own.pop(0)
            self.send_outstanding()

    def send_outstanding(self):
        self.sent_at = time.monotonic()
        self.send(self.a.engine, 0x10 | (self.vs << 1) | (self.vr << 5), self.outstanding[0])

    def start(self):
        if self.a.sabm_first:
            self.send(self.a.engine, 0x3F)

    # ---- input
    def feed(self, data):
        for kind, body in self.parser.feed(data):
            if kind == "bad":
                self.log("BAD %s" % body.hex())
                continue
            addr, ctrl, info = body[0], body[1], body[2:]
            self.log("RX %02x %02x %s" % (addr, ctrl, info.hex()))
            if addr == self.a.addr:
                self.command(ctrl, info)
            elif addr == self.a.engine:
                self.response(ctrl)

    def command(self, ctrl, info):
        s = self.a
        me = s.addr
        if ctrl in (0x3F, 0x2F):
            if s.dm_sabm:
                self.send(me, 0x1F)
                return
            self.vs = self.vr = 0
            self.last_rx = None
            self.outstanding = None
            if self.device is not None:
                # A link set up afresh starts a new dialogue: answers still
                # queued belong to the old one.
                self.own, self.waiting = [], None
                self.channel.collect = self.channel.sent = None
            self.send(me, 0x73)
            self.send_own()
        elif ctrl in (0x53, 0x43):
            self.send(me, 0x73)
        elif ctrl in (0xE3, 0xF3):
            self.send(me, 0xE3, info)
        elif ctrl in (0xBF, 0xAF):
            self.send(me, 0xBF, b"HDLCSIM")
        elif ctrl in (0x03, 0x13) and info:
            self.log("UI %s" % info.hex())
            self.send(me, 0x03)
            if not s.ui_ack_only:
                self.send(me, 0x11 | (self.vr << 5))
            if framed.is_missing_answer(info):
                self.missing_answer(info)
        elif ctrl & 1 == 0:
            self.iframe(ctrl, info)
        else:
            self.log("IGNORED %02x" % ctrl)

    def iframe(self, ctrl, info):
        s = self.a
        me = s.addr
        ns = (ctrl >> 1) & 7
        if s.lose > 0 or self.roll(s.lose_rate):
            s.lose = max(0, s.lose - 1)
            self.log("LOST %02x" % ctrl)
            return
        if s.rej > 0:
            s.rej -= 1
            self.send(me, 0x19 | (self.vr << 5))
            return
        if s.frmr > 0:
            s.frmr -= 1
            self.send(me, 0x87, bytes([ctrl, (self.vr << 5) | (self.vs << 1), 0x00]))
            return
        if s.dm > 0:
            s.dm -= 1
            self.send(me, 0x1F)
            return
        fresh = self.last_rx != (ctrl, info)
        if fresh:
            self.telegrams += 1
            if s.close_after and self.telegrams >= s.close_after:
                raise HangUp()
        if not fresh:
            self.log("REPEAT %02x" % ctrl)
        else:
            self.log("TEL %s" % info.hex())
            self.vr = (ns + 1) % 8
            self.last_rx = (ctrl, info)
            if s.echo:
                self.own.append((info, False))
        if s.rnr > 0:
            s.rnr -= 1
            self.send(me, 0x15 | (self.vr << 5))
            self.send(me, 0x11 | (self.vr << 5), delay=s.rnr_delay)
        else:
            corrupt = s.bad_crc > 0
            if corrupt:
                s.bad_crc -= 1
            self.send(me, 0x11 | (self.vr << 5), corrupt=corrupt)
        if fresh:
            self.deliver(info)
        self.send_own()

    def deliver(self, info):
        """A telegram through the framed channel: a packet of a split message
        is kept by its number and answered with the missing-packet list (UI
        telegram to the engine) once the last has come; a whole message goes
        to the job protocol, whose answers go out framed as the settings ask."""
        if info[:3] == b"@HW" and len(info) >= 24 and info[20] == 2:
            self.packets += 1
            if self.packets == self.a.drop_packet:
                self.log("DROPPED %d" % self.packets)
                return
        msg, answer = self.channel.receive(info)
        if answer is not None:
            self.send(self.a.engine, 0x03, answer)
        if msg is None:
            return
        if info[:3] == b"@HW":
            self.log("MSG %s" % msg.hex())
        if self.device is None:
            return
        for tel in self.device.handle_telegram(msg):
            self.log("OUT %s" % tel.hex())
            pieces, wait = self.channel.wrap(tel)
            for n, piece in enumerate(pieces):
                self.own.append((piece, wait and n == len(pieces) - 1))

    def missing_answer(self, info):
        again = self.channel.repeat(info)
        self.log("REPEAT-PACKETS %d" % len(again) if again else "ANSWERED")
        self.own[:0] = [(p, n == len(again) - 1) for n, p in enumerate(again)]
        self.waiting = None
        self.send_own()

    def response(self, ctrl):
        if ctrl & 0x0F == 0x01:  # RR: acknowledges our I-frame when N(R) moved on
            if self.outstanding is not None and (ctrl >> 5) == (self.vs + 1) % 8:
                self.vs = (self.vs + 1) % 8
                if self.outstanding[1]:
                    self.waiting = time.monotonic() + self.a.answer_wait
                self.outstanding = None
                self.send_own()
        elif ctrl & 0x0F == 0x09:  # REJ: the last frame again
            if self.last_tx:
                self.write_raw(self.last_tx)
                self.log("RESENT")
        elif ctrl & 0x0F == 0x05:  # RNR: try again a little later
            if self.outstanding is not None:
                self.send(self.a.engine, 0x10 | (self.vs << 1) | (self.vr << 5), self.outstanding[0], delay=0.2)
        else:
            self.log("RESPONSE %02x" % ctrl)


def read_stamped(fd, is_socket):
    """One read and the time its bytes arrived: on a socket the kernel's
    receive time, so that a simulator slow to get to the read does not shift
    the gaps it records; elsewhere the time of the read."""
    if not is_socket:
        return os.read(fd, 4096), time.time()
    data, anc, _, _ = fd.recvmsg(4096, socket.CMSG_SPACE(16))
    # Acknowledge at once, as a converter does: a delayed acknowledgement
    # would hold the engine's next small write back and bunch the pieces.
    fd.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
    for level, kind, value in anc:
        if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS and len(value) >= 16:
            sec, nsec = struct.unpack("qq", value[:16])
            return data, sec + nsec / 1e9
    return data, time.time()


class HangUp(Exception):
    """The scale ends the connection (--close-after)."""


def flood(fd, is_socket, log):
    """Idle bytes 0x7E without end and never a DLE, whatever comes in; ends
    when the other side goes away."""
    log("FLOOD")
    rfd = fd.fileno() if is_socket else fd
    idle = b"\x7e" * 4096
    while True:
        readable, writable, _ = select.select([rfd], [rfd], [], 0.5)
        try:
            if readable:
                got = fd.recv(4096) if is_socket else os.read(fd, 4096)
                if is_socket and not got:
                    return
            if writable:
                if is_socket:
                    fd.send(idle)
                else:
                    os.write(fd, idle)
        except OSError:
            return


def serve(fd, args, log, is_socket, tables, on_change, pieces, rng):
    def write(data):
        if is_socket:
            fd.sendall(data)
        else:
            os.write(fd, data)

    if args.flood:
        flood(fd, is_socket, log)
        return

    scale = Scale(args, write, log, tables, on_change, rng)
    scale.start()
    rfd = fd.fileno() if is_socket else fd
    if is_socket and pieces:
        fd.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
    last = None
    while True:
        ready, _, _ = select.select([rfd], [], [], 0.02)
        scale.tick()
        if not ready:
            continue
        try:
            data, when = read_stamped(fd, is_socket)
        except OSError:
            data = b""
        if not data:
            if is_socket:
                return
            time.sleep(0.02)  # a pty whose other end is closed: wait for a new opener
            continue
        if pieces:
            # Each read as it came: its size, the milliseconds since the
            # previous one, and "+" when it goes on with a frame begun before.
            gap = "-" if last is None else "%.1f" % ((when - last) * 1000)
            pieces.write("%d %s%s\n" % (len(data), gap, " +" if scale.parser.state != "hunt" else ""))
            last = when
        try:
            scale.feed(data)
        except HangUp:
            log("HANGUP")
            if is_socket:
                return


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    where = ap.add_mutually_exclusive_group(required=True)
    where.add_argument("--tty", help="pty (or serial port) to serve")
    where.add_argument("--port", type=int, help="TCP port on 127.0.0.1 (0 picks one)")
    ap.add_argument("--check", choices=("crc", "lrc"), default="crc")
    ap.add_argument("--addr", type=lambda v: int(v, 0), default=3, help="the scale's address (DSTA)")
    ap.add_argument("--engine", type=lambda v: int(v, 0), default=1, help="the engine's address (SRCA)")
    ap.add_argument("--log", help="wire log, one line per event")
    ap.add_argument("--tell", action="append", default=[], help="own telegram (hex) sent once the link is up")
    ap.add_argument("--echo", action="store_true", help="send every received telegram back")
    ap.add_argument("--inmo", type=int, default=0, help="1: packet header words first byte high")
    ap.add_argument("--sabm-first", action="store_true", help="open the link from the scale's side")
    for name in ("bad-crc", "lose", "rej", "frmr", "rnr", "dm"):
        ap.add_argument("--" + name, type=int, default=0, metavar="N")
    ap.add_argument("--rnr-delay", type=float, default=0.2)
    ap.add_argument("--dm-sabm", action="store_true", help="answer SABM with DM")
    ap.add_argument("--ui-ack-only", action="store_true", help="answer a UI telegram only with the empty UI")
    ap.add_argument("--noise", action="store_true", help="line noise before every frame")
    ap.add_argument("--silence", action="store_true", help="never answer")
    ap.add_argument("--flood", action="store_true", help="idle bytes 0x7E without end, never a frame")
    ap.add_argument("--close-after", type=int, default=0, metavar="N",
                    help="hang up when the N-th telegram of a connection arrives, unanswered")
    ap.add_argument("--lose-rate", type=float, default=0, metavar="PCT", help="drop this share of telegrams")
    ap.add_argument("--corrupt-rate", type=float, default=0, metavar="PCT", help="spoil the check of this share of frames")
    ap.add_argument("--seed", type=int, default=1, help="seed of the fault rates")
    ap.add_argument("--resend-after", type=float, metavar="S",
                    help="send an unacknowledged own telegram again after S seconds (default 1 with --jobs, else never)")
    ap.add_argument("--pieces", help="record size and gap (ms) of every read from the engine")
    # the job protocol
    ap.add_argument("--jobs", action="store_true", help="answer the framed job protocol")
    ap.add_argument("--table", action="append", default=[], help="NAME=FILE (.QD or JSON as tools/scalesim)")
    ap.add_argument("--tables", help="folder of NAME.QD / NAME.json tables")
    ap.add_argument("--out", help="records received: a .QD file, or JSON by table name")
    ap.add_argument("--styp", choices=("S", "A"), default="S", help="device type (descriptor form)")
    ap.add_argument("--flag", type=lambda v: int(v, 0), default=0, help="FLAG of the identification")
    ap.add_argument("--vers", type=int, default=2)
    ap.add_argument("--rev", type=int, default=50)
    ap.add_argument("--date", type=int, default=1700000000)
    ap.add_argument("--prog", default="HDLCSIM")
    ap.add_argument("--kund", default="Korvell test")
    ap.add_argument("--sond", default="sim")
    ap.add_argument("--wlis", default="", help="WARE answer with this list text (138 bytes)")
    ap.add_argument("--block", type=int, default=1800, help="record bytes per fetched block at most")
    ap.add_argument("--max-records", type=int, default=0, help="a table holds at most N records")
    ap.add_argument("--full-code", type=int, default=52050, help="error code when the table is full")
    ap.add_argument("--unknown-code", type=int, default=52001, help="error code for an unknown table")
    ap.add_argument("--kenn", type=int, default=0, help="packing mode of what the scale sends")
    ap.add_argument("--comp", type=int, default=0, help="packing threshold")
    ap.add_argument("--pack", type=int, default=0, help="packet size")
    ap.add_argument("--drop-packet", type=int, default=0, metavar="K", help="lose the K-th packet received")
    ap.add_argument("--answer-wait", type=float, default=5.0, help=argparse.SUPPRESS)
    args = ap.parse_args()
    args.jobs = args.jobs or bool(args.table or args.tables)
    if args.resend_after is None:
        args.resend_after = 1.0 if args.jobs else 0

    logf = open(args.log, "a", buffering=1) if args.log else None
    pieces = open(args.pieces, "a", buffering=1) if args.pieces else None

    def log(text):
        if logf:
            logf.write(text + "\n")

    tables = edv.load_tables(args.table, args.tables)

    def on_change():
        if args.out:
            edv.write_out(tables, args.out)

    rng = random.Random(args.seed)
    def stop(*_):
        on_change()  # what a send that never ended brought, too
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    if args.tty:
        fd = os.open(args.tty, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
        print("READY", flush=True)
        serve(fd, args, log, False, tables, on_change, pieces, rng)
        return
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", args.port))
    srv.listen(1)
    print("PORT %d" % srv.getsockname()[1], flush=True)
    while True:
        conn, _ = srv.accept()
        log("CONNECT")
        with conn:
            serve(conn, args, log, True, tables, on_change, pieces, rng)
        log("CLOSED")


if __name__ == "__main__":
    main()
