#!/usr/bin/python3
"""HDLC/A scale simulator: the scale's end of the byte-oriented HDLC/A link,
on one end of a pty pair or on a TCP port, for tests of the engine.

Written from the wire description of the frames and of the link (addresses,
control bytes, sequence numbers), not from the engine's code. See README.md.
"""

import argparse
import os
import select
import signal
import socket
import struct
import sys
import time
import tty

DLE, STX, ETX, SYN = 0x10, 0x02, 0x03, 0x16
NOISE = bytes([0x55, 0x10, 0x16, 0xAA, 0x10, 0x41, 0x10])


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
    def __init__(self, args, write, log):
        self.a = args
        self.write_raw = write
        self.log = log
        self.parser = Parser(args.check == "crc")
        self.vs = 0  # N(S) of our next I-frame
        self.vr = 0  # N(S) we expect next from the engine
        self.last_rx = None
        self.own = [bytes.fromhex(h) for h in args.tell]
        self.outstanding = None
        self.last_tx = b""
        self.pending = []  # (due time, frame bytes)
        self.collect = None  # (size, count, sum) and the packets of a split message

    # ---- output
    def send(self, addr, ctrl, info=b"", delay=0.0, corrupt=False):
        if self.a.silence:
            return
        data = frame(addr, ctrl, info, self.a.check == "crc")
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

    def send_own(self):
        if self.outstanding is None and self.own:
            info = self.own.pop(0)
            self.outstanding = info
            self.send(self.a.engine, 0x10 | (self.vs << 1) | (self.vr << 5), info)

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
        elif ctrl & 1 == 0:
            self.iframe(ctrl, info)
        else:
            self.log("IGNORED %02x" % ctrl)

    def iframe(self, ctrl, info):
        s = self.a
        me = s.addr
        ns = (ctrl >> 1) & 7
        if s.lose > 0:
            s.lose -= 1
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
        if not fresh:
            self.log("REPEAT %02x" % ctrl)
        else:
            self.log("TEL %s" % info.hex())
            self.vr = (ns + 1) % 8
            self.last_rx = (ctrl, info)
            if s.echo:
                self.own.append(info)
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
            self.packet(info)
        self.send_own()

    def packet(self, info):
        """A packet of a split message ("@HW" header, packet header of type 2):
        kept by its number; once all are there, the missing-packet answer
        n = 0 (first byte high) goes to the engine as a UI telegram."""
        if len(info) < 24 or info[:3] != b"@HW" or info[20] != 2:
            return
        order = ">" if self.a.inmo else "<"
        number, size, count = struct.unpack(order + "HHH", info[12:18])
        if not 1 <= number <= count:
            return
        key = (size, count, info[19])
        if self.collect is None or self.collect[0] != key:
            self.collect = (key, {})
        self.collect[1][number] = info[24:]
        if len(self.collect[1]) < count:
            return
        parts = self.collect[1]
        self.collect = None
        self.log("MSG %s" % b"".join(parts[k] for k in range(1, count + 1)).hex())
        head = info[:12] + struct.pack(order + "HHH", 0xFF, 0xFF, 0xFF) + bytes([0xFF, 0xFF, 8, 0xFF, 0xFF, 0xFF])
        self.send(self.a.engine, 0x03, head + struct.pack(">H", 0))

    def response(self, ctrl):
        if ctrl & 0x0F == 0x01:  # RR: acknowledges our I-frame when N(R) moved on
            if self.outstanding is not None and (ctrl >> 5) == (self.vs + 1) % 8:
                self.vs = (self.vs + 1) % 8
                self.outstanding = None
                self.send_own()
        elif ctrl & 0x0F == 0x09:  # REJ: the last frame again
            if self.last_tx:
                self.write_raw(self.last_tx)
                self.log("RESENT")
        elif ctrl & 0x0F == 0x05:  # RNR: try again a little later
            if self.outstanding is not None:
                self.send(self.a.engine, 0x10 | (self.vs << 1) | (self.vr << 5), self.outstanding, delay=0.2)
        else:
            self.log("RESPONSE %02x" % ctrl)


def serve(fd, args, log, is_socket):
    def write(data):
        if is_socket:
            fd.sendall(data)
        else:
            os.write(fd, data)

    scale = Scale(args, write, log)
    scale.start()
    rfd = fd.fileno() if is_socket else fd
    while True:
        ready, _, _ = select.select([rfd], [], [], 0.02)
        scale.tick()
        if not ready:
            continue
        try:
            data = fd.recv(4096) if is_socket else os.read(fd, 4096)
        except OSError:
            data = b""
        if not data:
            if is_socket:
                return
            time.sleep(0.02)  # a pty whose other end is closed: wait for a new opener
            continue
        scale.feed(data)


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
    args = ap.parse_args()

    logf = open(args.log, "a", buffering=1) if args.log else None

    def log(text):
        if logf:
            logf.write(text + "\n")

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    if args.tty:
        fd = os.open(args.tty, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
        print("READY", flush=True)
        serve(fd, args, log, False)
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
            serve(conn, args, log, True)
        log("CLOSED")


if __name__ == "__main__":
    main()
