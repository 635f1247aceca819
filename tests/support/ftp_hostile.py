#!/usr/bin/python3
"""A hostile FTP server for tests: it speaks enough FTP for a client to log
in, change folders, list, store, fetch and delete, and misbehaves in one way
chosen by --mode:

  drip-answer     a fetched file comes one byte every --drip seconds
  drip-reply      every reply to CWD comes one byte every --drip seconds
  endless-answer  a fetched file never ends (until the client lets go, or
                  --cap bytes have gone, so that a broken client cannot fill
                  the disk of the machine running the test)
  refuse-stor     every upload is refused with 553

Every stored file is answered in the out-folder: listing "/korvell/edv/out" gives each stored name
with the letter q at position 10, and fetching such a name gives an answer
file (an exchange file naming the request's table, command and scale, with
QUIT0). Standard library only. It prints "PORT n" once it listens and serves
until SIGTERM; --log FILE appends what it did.
"""

import argparse
import signal
import socket
import sys
import threading
import time

from waits import patience  # the tests' one wait scale (this script's own folder)

ESC = "\x1b"


def answer_bytes(name):
    table = name[0:4].upper().strip() or "X"
    scale = int(name[6:8]) if name[6:8].isdigit() else 0
    cmd = name[9].lower() if len(name) > 9 else "n"
    return (
        '<?xml version="1.0" encoding="ISO-8859-1" standalone="yes"?>\n'
        "<!-- Kommentar -->\n<zq_xmlfile>\n<zq_header>\n<zqxml_vers>1.0</zqxml_vers>\n"
        "<zqcom_vers>9.16</zqcom_vers>\n<zq_table>%s</zq_table>\n<zq_cmd>%s</zq_cmd>\n"
        "<zq_id>%d</zq_id>\n</zq_header>\n<zq_data>\n<zq_r>QUIT0%s</zq_r>\n</zq_data>\n"
        "</zq_xmlfile>\n" % (table, cmd, scale, ESC)
    ).encode("latin-1")


class Server:
    def __init__(self, args):
        self.args = args
        self.stored = []
        self.lock = threading.Lock()
        self.logf = open(args.log, "a") if args.log else None

    def log(self, text):
        if self.logf:
            with self.lock:
                self.logf.write("%.3f %s\n" % (time.time(), text))
                self.logf.flush()

    def serve(self, conn):
        try:
            Session(self, conn).run()
        except OSError as e:
            self.log("session ended: %s" % e)
        finally:
            conn.close()


class Session:
    def __init__(self, server, conn):
        self.srv = server
        self.args = server.args
        self.conn = conn
        self.cwd = "/"
        self.data_listener = None

    def say(self, line, drip=False):
        wire = (line + "\r\n").encode("latin-1")
        if drip:
            for i in range(len(wire)):
                self.conn.sendall(wire[i:i + 1])
                time.sleep(self.args.drip)
        else:
            self.conn.sendall(wire)

    def accept_data(self):
        lst = self.data_listener
        self.data_listener = None
        if lst is None:
            return None
        lst.settimeout(patience(10))
        try:
            d, _ = lst.accept()
        except OSError:
            return None
        finally:
            lst.close()
        return d

    def run(self):
        self.say("220 hostile ready")
        buf = b""
        while True:
            chunk = self.conn.recv(4096)
            if not chunk:
                return
            buf += chunk
            while b"\n" in buf:
                raw, buf = buf.split(b"\n", 1)
                line = raw.rstrip(b"\r").decode("latin-1")
                verb, _, arg = line.partition(" ")
                self.srv.log("> " + line)
                if not self.command(verb.upper(), arg):
                    return

    def command(self, verb, arg):
        a = self.args
        if verb == "USER":
            self.say("331 password please")
        elif verb == "PASS":
            self.say("230 logged in")
        elif verb in ("TYPE", "NOOP"):
            self.say("200 ok")
        elif verb == "CWD":
            self.cwd = arg
            self.say("250 folder is now " + arg + " " + "." * 60, drip=a.mode == "drip-reply")
        elif verb == "PASV":
            lst = socket.socket()
            lst.bind(("127.0.0.1", 0))
            lst.listen(1)
            self.data_listener = lst
            p = lst.getsockname()[1]
            self.say("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (p // 256, p % 256))
        elif verb == "NLST":
            self.say("150 listing")
            d = self.accept_data()
            if d:
                names = []
                if self.cwd.rstrip("/").endswith("out"):
                    with self.srv.lock:
                        names = [n[:9] + "q" + n[10:] for n in self.srv.stored if len(n) == 12]
                d.sendall("".join(n + "\r\n" for n in names).encode("latin-1"))
                d.close()
            self.say("226 done")
        elif verb == "STOR":
            if a.mode == "refuse-stor":
                self.say("553 Could not create file")
                self.srv.log("refused " + arg)
                return True
            self.say("150 send it")
            d = self.accept_data()
            if d is None:
                self.say("425 no data connection")
                return True
            size = 0
            while True:
                chunk = d.recv(65536)
                if not chunk:
                    break
                size += len(chunk)
            d.close()
            with self.srv.lock:
                self.srv.stored.append(arg)
            self.srv.log("stored %s %d bytes" % (arg, size))
            self.say("226 stored")
        elif verb == "RETR":
            self.say("150 here it comes")
            d = self.accept_data()
            if d is None:
                self.say("425 no data connection")
                return True
            sent = 0
            try:
                if a.mode == "drip-answer":
                    for b in answer_bytes(arg):
                        d.sendall(bytes([b]))
                        sent += 1
                        time.sleep(a.drip)
                elif a.mode == "endless-answer":
                    head = answer_bytes(arg)
                    head = head[:head.index(b"<zq_r>")]
                    d.sendall(head)
                    sent = len(head)
                    record = b"<zq_r>" + b"PLTE" + b"x" * 1000 + b"\x1b</zq_r>\n"
                    while sent < a.cap:
                        d.sendall(record)
                        sent += len(record)
                else:
                    d.sendall(answer_bytes(arg))
                    sent = len(answer_bytes(arg))
            except OSError:
                pass
            d.close()
            self.srv.log("sent %s %d bytes" % (arg, sent))
            self.say("226 sent")
        elif verb == "DELE":
            self.say("250 deleted")
        elif verb == "QUIT":
            self.say("221 bye")
            return False
        else:
            self.say("502 not here")
        return True


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--mode", required=True,
                   choices=["drip-answer", "drip-reply", "endless-answer", "refuse-stor"])
    p.add_argument("--drip", type=float, default=0.05)
    p.add_argument("--cap", type=int, default=256 * 1024 * 1024)
    p.add_argument("--log")
    args = p.parse_args()
    srv = Server(args)
    lst = socket.socket()
    lst.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    lst.bind(("127.0.0.1", 0))
    lst.listen(8)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("PORT %d" % lst.getsockname()[1], flush=True)
    while True:
        conn, _ = lst.accept()
        threading.Thread(target=srv.serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
