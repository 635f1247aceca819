"""A small engine-side peer for the simulator's tests: starts hdlcsim on a
TCP port, sets the link up and exchanges telegrams as the engine's end of
the link does (I-frames with the scale's address, RR for every I-frame of
the scale, the empty UI and an RR for a UI telegram). Frames are built here
from their byte layout, independently of hdlcsim.py."""

import os
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SIM = os.path.join(HERE, "..", "hdlcsim.py")
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "support"))
from waits import patience  # noqa: E402  (the tests' one wait scale)
SCALE, ENGINE = 3, 1


def crc(data):
    c = 0xFFFF
    for b in data:
        c ^= b
        for _ in range(8):
            c = (c >> 1) ^ 0x8408 if c & 1 else c >> 1
    return bytes([c & 0xFF, c >> 8])


def frame(addr, ctrl, info=b""):
    body = bytes([addr, ctrl]) + info
    return b"\x10\x02" + body.replace(b"\x10", b"\x10\x10") + b"\x10\x03" + crc(body)


class Peer:
    def __init__(self, *args):
        self.dir = tempfile.TemporaryDirectory()
        self.log = os.path.join(self.dir.name, "wire.log")
        self.proc = subprocess.Popen(["/usr/bin/python3", SIM, "--port", "0", "--log", self.log] + list(args),
                                     stdout=subprocess.PIPE, text=True)
        self.sock = None
        try:
            port = int(self.proc.stdout.readline().split()[1])
            self.sock = socket.create_connection(("127.0.0.1", port))
            self.sock.settimeout(0.05)
            self.buf = b""
            self.vs = self.vr = 0
            self.got = []    # I-frame telegrams of the scale, in order
            self.ui = []     # UI telegrams of the scale
            # A spoiled answer is met as the engine meets it: by asking again.
            for _ in range(10):
                self.write(frame(SCALE, 0x3F))
                if self.wait_frame(lambda a, c, i: c == 0x73, 0.5):
                    break
            else:
                raise AssertionError("no UA")
        except BaseException:
            self.close()
            raise

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def close(self):
        if self.sock:
            self.sock.close()
        self.proc.terminate()
        self.proc.wait()
        self.proc.stdout.close()
        self.dir.cleanup()

    def write(self, data):
        self.sock.sendall(data)

    def frames(self):
        """Frames read so far (address, control, information); the scale's
        I-frames and UI telegrams are answered on the way."""
        try:
            chunk = self.sock.recv(65536)
        except socket.timeout:
            chunk = b""
        self.buf += chunk
        out = []
        while True:
            start = self.buf.find(b"\x10\x02")
            if start < 0:
                return out
            i, body = start + 2, bytearray()
            while i + 1 < len(self.buf):
                if self.buf[i] == 0x10 and self.buf[i + 1] == 0x10:
                    body.append(0x10)
                    i += 2
                elif self.buf[i] == 0x10 and self.buf[i + 1] == 0x03:
                    break
                else:
                    body.append(self.buf[i])
                    i += 1
            else:
                return out
            if i + 4 > len(self.buf):
                return out
            good = self.buf[i + 2:i + 4] == crc(body)
            self.buf = self.buf[i + 4:]
            if not good:
                continue
            addr, ctrl, info = body[0], body[1], bytes(body[2:])
            if addr == ENGINE and ctrl & 1 == 0:
                if (ctrl >> 1) & 7 == self.vr:
                    self.vr = (self.vr + 1) % 8
                    self.got.append(info)
                self.write(frame(ENGINE, 0x11 | (self.vr << 5)))
            elif addr == ENGINE and ctrl == 0x03 and info:
                self.ui.append(info)
                self.write(frame(ENGINE, 0x03) + frame(ENGINE, 0x11 | (self.vr << 5)))
            out.append((addr, ctrl, info))

    def wait_frame(self, pred, timeout=5.0):
        end = time.monotonic() + patience(timeout)
        while time.monotonic() < end:
            for f in self.frames():
                if pred(*f):
                    return f
        return None

    def send(self, info):
        """One I-frame; returns once the scale acknowledged it."""
        want = (self.vs + 1) % 8
        for _ in range(10):
            self.write(frame(SCALE, 0x10 | (self.vs << 1) | (self.vr << 5), info))
            if self.wait_frame(lambda a, c, i: a == SCALE and c & 0x0F == 0x01 and c >> 5 == want, 0.5):
                self.vs = want
                return
        raise AssertionError("no RR")

    def send_ui(self, info):
        self.write(frame(SCALE, 0x03, info))

    def collect(self, n, timeout=5.0):
        """The scale's first n telegrams not yet taken."""
        end = time.monotonic() + patience(timeout)
        while len(self.got) < n and time.monotonic() < end:
            self.frames()
        out, self.got = self.got[:n], self.got[n:]
        return out

    def until(self, ready, timeout=5.0):
        """Takes the scale's frames until ready() holds; its last answer."""
        end = time.monotonic() + patience(timeout)
        while not ready() and time.monotonic() < end:
            self.frames()
        return ready()

    def quiet(self, seconds=0.3):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.frames()
        return self.got

    def wire(self):
        with open(self.log) as f:
            return f.read().splitlines()
