#!/usr/bin/python3
"""Protocol-1 scale simulator: a device that speaks TCP telegrams of
ESC-ended text fields, for tests of the communication engine.

Written from the wire description of the telegrams only. It listens on a
loopback address, holds tables (field layouts and records), answers
identification, attribute, send, fetch and parameter requests, records what
it received, and can inject faults. See README.md.
"""

import argparse
import json
import os
import select
import signal
import socket
import sys
import time

ESC = b"\x1b"


def field(text):
    """One field: bytes or str followed by ESC."""
    if isinstance(text, str):
        text = text.encode("latin-1")
    return text + ESC


def pad6(name):
    return (name + "      ")[:6]


class Table:
    def __init__(self, name, fields, records):
        self.name = pad6(name)
        self.fields = fields      # list of dicts: sym, len, min, max, typ, key, opt
        self.records = records    # list of dicts: sym -> value text
        self.received = []        # records received by send jobs


def load_json_table(name, path):
    with open(path, "r", encoding="latin-1") as f:
        data = json.load(f)
    return Table(name, data.get("fields", []), data.get("records", []))


def _qdfile():
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, os.path.join(here, "..", "qdfile"))
    import qdfile  # noqa: E402  (the independent table-file reader and writer)
    return qdfile


def _value_text(value):
    if isinstance(value, dict):
        return value.get("hex", "")
    return str(value)


def load_qd_table(name, path):
    """A table from a .QD file, through the independent table-file reader."""
    qdfile = _qdfile()
    with open(path, "rb") as f:
        table = qdfile.read_table(f.read())
    fields = [dict(sym=f["symbol"], len=f["length"], min=f.get("min", 0), max=f.get("max", 0),
                   typ=f["type"], key=f["key"], opt=f["optional"]) for f in table["fields"]]
    records = [{sym: _value_text(v) for sym, v in r["values"].items()} for r in table["records"]]
    t = Table(name, fields, records)
    t.header_size = table["header_size"]
    return t


def _typed(field, text):
    """A received value text as the table-file writer takes it."""
    if field["typ"] in (1, 2):
        return text
    if field["typ"] in (9, 11):
        try:
            bytes.fromhex(text)
            return {"hex": text}
        except ValueError:
            return {"hex": ""}
    try:
        return int(text)
    except ValueError:
        return 0


def write_qd_table(table, path):
    """The records a table received, as a .QD file of the table's layout."""
    qdfile = _qdfile()
    fields = [{"symbol": f["sym"], "length": f["len"], "type": f["typ"], "key": f.get("key", 0),
               "optional": f.get("opt", 1), "min": f.get("min", 0), "max": f.get("max", 0)}
              for f in table.fields]
    records = [{"values": {f["sym"]: _typed(f, rec[f["sym"]]) for f in table.fields if f["sym"] in rec}}
               for rec in table.received]
    spec = {"header_size": getattr(table, "header_size", 2946), "head": {"name": table.name.strip()},
            "fields": fields, "records": records}
    data = qdfile.build_table(spec)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


class Device:
    def __init__(self, args):
        self.a = args
        self.tables = {}
        self.log = open(args.log, "ab", buffering=0) if args.log else None
        self.data_count = 0       # data telegrams answered so far (1-based in switches)
        self.unwritten = False    # records received since --out was last written
        self.telegrams = 0        # telegrams received on the connection
        self.cut = False          # a fetched table broke off on this connection
        self.blknr = 0
        self.clock = None
        self.time = None
        for spec in args.table or []:
            name, path = spec.split("=", 1)
            t = load_qd_table(name, path) if path.upper().endswith(".QD") else load_json_table(name, path)
            self.tables[t.name] = t

    # ---- output --------------------------------------------------------------

    def note(self, direction, data):
        if self.log:
            self.log.write(direction + b" " + data.replace(b"\n", b"\\n") + b"\n")

    def send(self, conn, data):
        if self.a.delay:
            time.sleep(self.a.delay / 1000.0)
        self.note(b">", data)
        if self.a.split:
            for i in range(0, len(data), self.a.split):
                conn.sendall(data[i:i + self.a.split])
                if self.a.split_delay:
                    time.sleep(self.a.split_delay / 1000.0)
        else:
            conn.sendall(data)

    def end_field(self):
        if self.a.blknr:
            self.blknr += 1
            return field("BLK %d" % self.blknr)
        return field("BLK ")

    def quit_answer(self, table, cmd, code=0, elev=None, etex=None):
        out = field(table) + field(cmd) + field("QUIT%d" % code)
        if elev is not None:
            out += field("ELEV%d %s" % (elev, self.a.elev_text or ""))
        if etex:
            out += field("ETEX" + etex)
        return out + self.end_field()

    # ---- telegrams -------------------------------------------------------------

    def handle(self, conn, fields):
        """Answers one telegram (list of field bytes without their ESC)."""
        self.telegrams += 1
        if self.a.close_after and self.telegrams >= self.a.close_after:
            return False
        if self.a.silent or self.cut or len(fields) < 2:
            return True
        table = fields[0].decode("latin-1")
        cmd = fields[1].decode("latin-1")
        letter, nn = cmd[:1], cmd[1:]
        body = [f for f in fields[2:] if not f.startswith(b"BLK ")]
        if body and body[0].startswith(b"ACK "):
            return True  # acknowledgement of an answer: nothing to say
        answer_cmd = letter.lower() + nn
        if letter in ("N", "P") and table in ("PROG  ",) or letter == "P":
            self.send(conn, self.identification(table, answer_cmd))
        elif letter == "N":
            self.send(conn, self.parameter(table, answer_cmd, body))
        elif letter == "K":
            self.send(conn, self.attributes(table, answer_cmd))
        elif letter in ("S", "R"):
            self.send(conn, self.data(table, answer_cmd, body))
        elif letter in ("H", "L"):
            return self.send_table(conn, table, answer_cmd)
        else:
            self.send(conn, self.quit_answer(table, answer_cmd, self.a.unknown_quit, 30))
        return True

    def identification(self, table, cmd):
        out = field(table) + field(cmd)
        for sym, val in (("FLAG", self.a.flag), ("VERS", self.a.vers), ("REV ", self.a.rev),
                         ("DATE", self.a.date), ("PROG", self.a.prog), ("KUND", self.a.kund),
                         ("SOND", self.a.sond), ("LDBV", 1), ("LDBR", 2), ("IBDT", self.a.date),
                         ("COPG", 3)):
            out += field("%s%s" % (sym, val))
        return out + field("QUIT0") + self.end_field()

    def parameter(self, table, cmd, body):
        for f in body:
            if f.startswith(b"UUHR"):
                self.clock = int(f[4:] or b"0")
            if f.startswith(b"TIOU"):
                self.time = [f.decode("latin-1") for f in body[:3]]
        if table == "WARE  ":
            out = field(table) + field(cmd) + field("WRSO%d" % 17) + field("WRIS%d" % 4)
            if self.a.wlis:
                out += field("WLIS" + self.a.wlis)
            return out + field("QUIT0") + self.end_field()
        if self.a.param_elev is not None:
            return self.quit_answer(table, cmd, self.a.param_quit, self.a.param_elev)
        return self.quit_answer(table, cmd)

    def attributes(self, table, cmd):
        t = self.tables.get(table)
        if t is None:
            return self.quit_answer(table, cmd, self.a.unknown_quit, 30)
        out = field(table) + field(cmd)
        for fd in t.fields:
            out += field("%-4.4s %d;%d;%d;%d;%d;%d" % (fd["sym"], fd["len"], fd.get("min", 0),
                                                         fd.get("max", 0), fd["typ"], fd.get("key", 0),
                                                         fd.get("opt", 1)))
        return out + field("QUIT0") + self.end_field()

    def data(self, table, cmd, body):
        self.data_count += 1
        t = self.tables.get(table)
        record = {}
        for f in body:
            record[f[:4].decode("latin-1")] = f[4:].decode("latin-1")
        if t is not None:
            t.received.append(record)
            self.unwritten = True
        if self.a.out_each:
            self.write_out()
        # A busy device answers "waiting" first, then, a little later, for real.
        for _ in range(self.a.busy):
            self.send(self.conn, self.quit_answer(table, cmd, 25055))
            time.sleep(0.05)
        code = 0
        if self.a.quit is not None and self.data_count == self.a.quit_at:
            code = self.a.quit
        elev = self.a.elev if (self.a.elev is not None and self.data_count == self.a.elev_at) else None
        letter = cmd
        if self.a.wrong_letter and self.data_count == self.a.wrong_letter:
            letter = "x" + cmd[1:]
        return self.quit_answer(table, letter, code, elev, self.a.etex)

    def send_table(self, conn, table, cmd):
        """Sends a fetched table; False hangs up."""
        t = self.tables.get(table)
        if t is None:
            self.send(conn, self.quit_answer(table, cmd, self.a.unknown_quit, 30))
            return True
        pending = b""
        for _ in range(self.a.dummies):
            pending += field(table) + field(cmd) + field("DUMMY") + field("BLK ")
        if pending and not self.a.merge:
            self.send(conn, pending)
            pending = b""
        for n, rec in enumerate(t.records):
            if self.a.cut_table is not None and n == self.a.cut_table:
                # A scale that breaks off mid-table: one block without its
                # fields, then it hangs up or (--cut-hold) falls silent.
                self.blknr += 1
                self.send(conn, pending + field(table) + field(cmd) + field("BLK %d" % self.blknr))
                self.cut = True
                return self.a.cut_hold
            block = field(table) + field(cmd)
            for fd in t.fields:
                if fd["sym"] in rec:
                    block += field(fd["sym"] + str(rec[fd["sym"]]))
            self.blknr += 1
            block += field("BLK %d" % self.blknr)
            if self.a.merge:
                pending += block
            else:
                self.send(conn, block)
        end = field(table) + field(cmd) + field("QUIT0")
        if self.a.elev is not None:
            end += field("ELEV%d %s" % (self.a.elev, self.a.elev_text or ""))
        end += field("BLK ")
        self.send(conn, pending + end)
        return True

    def write_out(self):
        """Writes --out anew with every record received so far. Called when a
        connection ends and at exit: rewriting the whole file after every
        record made a large delivery take minutes."""
        if not self.a.out:
            return
        if self.a.out.upper().endswith(".QD"):
            # One table file: the first table that received records.
            for t in self.tables.values():
                if t.received:
                    write_qd_table(t, self.a.out)
                    break
            self.unwritten = False
            return
        data = {t.name: t.received for t in self.tables.values()}
        tmp = self.a.out + ".tmp"
        with open(tmp, "w", encoding="latin-1") as f:
            json.dump(data, f)
        os.replace(tmp, self.a.out)
        # Only now: a stop in the middle of the writing writes it again at exit.
        self.unwritten = False

    # ---- connection ----------------------------------------------------------------

    def serve(self, conn):
        """Cuts the byte stream into telegrams and answers each."""
        self.telegrams = 0
        self.conn = conn
        self.cut = False
        buf = b""
        fields = []
        conn.setblocking(True)
        while True:
            # The engine ends its telegrams with an end field only once it
            # knows the device's FLAG bit 0x40; before that (and always for a
            # device without the bit) a pause in the stream ends a telegram.
            wait = self.a.idle / 1000.0 if fields else None
            ready, _, _ = select.select([conn], [], [], wait)
            if not ready:
                if fields:
                    self.note(b"<", b"".join(f + ESC for f in fields))
                    if not self.handle(conn, fields):
                        return
                    fields = []
                continue
            chunk = conn.recv(4096)
            if not chunk:
                return
            buf += chunk
            while ESC in buf:
                f, buf = buf.split(ESC, 1)
                fields.append(f)
                if f.startswith(b"BLK ") and len(fields) > 1:
                    self.note(b"<", b"".join(x + ESC for x in fields))
                    telegram, fields = fields, []
                    if not self.handle(conn, telegram):
                        return


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0, help="0 picks a free port")
    p.add_argument("--table", action="append", help="NAME=FILE (.json layout and records, or .QD)")
    p.add_argument("--out", help="file of the records received: a .QD table file, or JSON by table, "
                   "written when a connection ends and at exit")
    p.add_argument("--out-each", action="store_true",
                   help="write --out after every record as well (slow; for a reader that looks while "
                   "the connection is open)")
    p.add_argument("--log", help="append every telegram in and out to this file")
    p.add_argument("--flag", type=lambda s: int(s, 0), default=0x40, help="FLAG of the identification")
    p.add_argument("--vers", type=int, default=2)
    p.add_argument("--rev", type=int, default=50)
    p.add_argument("--date", type=int, default=1700000000)
    p.add_argument("--prog", default="ZQSIM")
    p.add_argument("--kund", default="Korvell test")
    p.add_argument("--sond", default="sim")
    p.add_argument("--wlis", default="")
    p.add_argument("--blknr", action="store_true", help="number the end fields of answers")
    p.add_argument("--idle", type=int, default=30, help="ms of silence ending a telegram without BLK")
    # fault injection
    p.add_argument("--split", type=int, default=0, help="write answers in pieces of N bytes")
    p.add_argument("--split-delay", type=int, default=0, help="ms between the pieces")
    p.add_argument("--merge", action="store_true", help="all blocks of a fetched table in one write")
    p.add_argument("--delay", type=int, default=0, help="ms before every answer")
    p.add_argument("--dummies", type=int, default=0, help="DUMMY frames before a fetched table")
    p.add_argument("--elev", type=int, help="ELEV number on an answer")
    p.add_argument("--elev-at", type=int, default=1, help="data telegram that gets the ELEV")
    p.add_argument("--elev-text", default="")
    p.add_argument("--etex", default="")
    p.add_argument("--quit", type=int, help="QUIT code (e.g. 52050, 52079) for one data telegram")
    p.add_argument("--quit-at", type=int, default=1)
    p.add_argument("--param-elev", type=int, help="ELEV number on every answer to a parameter request")
    p.add_argument("--param-quit", type=int, default=52001, help="QUIT code with --param-elev")
    p.add_argument("--busy", type=int, default=0, help="QUIT25055 answers before each data answer")
    p.add_argument("--wrong-letter", type=int, default=0, help="answer data telegram N with letter x")
    p.add_argument("--unknown-quit", type=int, default=52001, help="QUIT code for an unknown table")
    p.add_argument("--silent", action="store_true",
                   help="accept, read, never answer and keep the connection open")
    p.add_argument("--close-after", type=int, default=0, help="close at the Nth telegram received")
    p.add_argument("--cut-table", type=int, help="a fetched table breaks off after N blocks")
    p.add_argument("--cut-hold", action="store_true", help="after --cut-table: stay connected and silent")
    args = p.parse_args(argv)

    dev = Device(args)
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind((args.host, args.port))
    srv.listen(4)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("PORT %d" % srv.getsockname()[1], flush=True)
    try:
        while True:
            conn, _ = srv.accept()
            dev.note(b"+", b"connection")
            try:
                dev.serve(conn)
            except (ConnectionError, OSError):
                pass
            finally:
                conn.close()
                if dev.unwritten:
                    dev.write_out()
    finally:
        if dev.unwritten:
            dev.write_out()


if __name__ == "__main__":
    main()
