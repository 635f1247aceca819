"""The scale's side of the framed job protocol: requests and answers, field
descriptors, data blocks of records, dummy frames, block acknowledgements,
error telegrams.

Written from the wire description of the telegrams (heads, action letters,
descriptor forms, the block form of records), not from the engine's code.
Tables are held as in tools/scalesim: a layout (fields) and records whose
values are texts (numbers as decimal text, counted data as hex).
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scalesim"))
import scalesim  # noqa: E402  (tables: loading and writing them back)

TEXT_TYPES = (1, 2, 9, 11)
COUNTED_TYPES = (9, 11)
UNSIGNED_TYPES = (3, 10)


def pad6(name):
    return scalesim.pad6(name)


def width(field, last=False):
    """Bytes a field's value takes in a block (text lengths made even)."""
    t, n = field["typ"], field["len"]
    if t in TEXT_TYPES:
        if last and not field.get("opt", 1):
            return 2
        return n + (n & 1)
    if t == 3:
        return 4
    if t == 8:
        return 2
    return 2 if n < 5 else (4 if n <= 9 else 8)


def record_length(fields):
    return sum(width(f, i == len(fields) - 1) for i, f in enumerate(fields))


class Codec:
    """Numbers in the scale's byte order."""

    def __init__(self, inmo):
        self.o = ">" if inmo else "<"

    def u16(self, v):
        return struct.pack(self.o + "H", v & 0xFFFF)

    def get16(self, b, at=0):
        return struct.unpack_from(self.o + "H", b, at)[0]

    def put64(self, v):
        v &= (1 << 64) - 1
        return struct.pack(self.o + "I", v >> 32) + struct.pack(self.o + "I", v & 0xFFFFFFFF)

    def get64(self, b):
        high = struct.unpack_from(self.o + "i", b, 0)[0]
        low = struct.unpack_from(self.o + "I", b, 4)[0]
        return high * (1 << 32) + low

    # ---- records in the block form
    def encode_value(self, field, text, size):
        t = field["typ"]
        if t in COUNTED_TYPES:
            data = bytes.fromhex(text or "")[:max(0, size - 2)]
            return (self.u16(len(data)) + data).ljust(size, b"\0")
        if t in TEXT_TYPES:
            return (text or "").encode("cp1252", errors="replace")[:field["len"]].ljust(size, b"\0")
        v = int(text or 0)
        if size == 8:
            return self.put64(v)
        code = {2: "H", 4: "I"}[size] if t in UNSIGNED_TYPES else {2: "h", 4: "i"}[size]
        v &= (1 << (8 * size)) - 1
        if code.islower() and v >= 1 << (8 * size - 1):
            v -= 1 << (8 * size)
        return struct.pack(self.o + code, v)

    def decode_value(self, field, raw):
        t = field["typ"]
        if t in COUNTED_TYPES:
            if len(raw) < 2:
                return ""
            n = self.get16(raw)
            return raw[2:2 + n].hex()
        if t in TEXT_TYPES:
            return raw.split(b"\0", 1)[0].decode("cp1252", errors="replace")
        if len(raw) == 8:
            return str(self.get64(raw))
        code = {2: "H", 4: "I"}[len(raw)] if t in UNSIGNED_TYPES else {2: "h", 4: "i"}[len(raw)]
        return str(struct.unpack(self.o + code, raw)[0])

    def encode_record(self, fields, record):
        out = bytearray()
        for i, f in enumerate(fields):
            size = width(f, i == len(fields) - 1)
            if f.get("opt", 1) and f["sym"] in record:
                out += self.encode_value(f, record[f["sym"]], size)
            else:
                out += bytes(size)
        return bytes(out)

    def decode_record(self, fields, data):
        rec, at = {}, 0
        for i, f in enumerate(fields):
            size = width(f, i == len(fields) - 1)
            if f.get("opt", 1):
                rec[f["sym"]] = self.decode_value(f, data[at:at + size])
            at += size
        return rec

    # ---- descriptors
    def descriptors(self, fields, long_form):
        out = bytearray()
        for f in fields:
            flags = bytes([f.get("key", 0), f.get("opt", 1), f.get("fourth", 0)])
            out += f["sym"].encode("latin-1")[:4].ljust(4) + self.u16(f["len"])
            if long_form:
                out += self.put64(f.get("min", 0)) + self.put64(f.get("max", 0))
            out += bytes([f["typ"]]) + flags
        return bytes(out)


class Device:
    """Answers the job telegrams of one connection after another. `out`
    gets the telegrams to send, in order."""

    def __init__(self, args, tables, log, on_change=lambda: None):
        # on_change: a send has ended and the received records are complete.
        self.a = args
        self.c = Codec(args.inmo)
        self.tables = tables     # 6-character name -> scalesim.Table
        self.log = log
        self.on_change = on_change
        self.handle = 0x0100
        self.job = None          # ("S", table, handle, scale) while a send runs; ("H", ...) while a fetch runs
        self.clock = None

    @property
    def version(self):
        return self.a.vers * 100 + self.a.rev

    def long_form(self):
        """None: the device sends no descriptors."""
        v = self.version
        if self.a.styp == "S":
            return True if v >= 250 else (False if v >= 150 else None)
        return True if v >= 281 else (False if v >= 206 else None)

    def answer(self, letter, flag, scale, table, data=b"", code=0, blk=1, handle=None):
        head = self.c.u16(blk) + self.c.u16(self.handle if handle is None else handle)
        return head + letter.encode() + bytes([flag]) + scale + table.encode("latin-1") + self.c.u16(code) + data

    def error(self, scale, table, code, level, text, blk=1, handle=None):
        self.log("E-SENT %d %d" % (code, level))
        return self.answer("E", 0, scale, table, bytes([level]) + text.encode("latin-1")[:59], code, blk, handle)

    def identification(self):
        a = self.a

        def text(s, n):
            return s.encode("latin-1")[:n].ljust(n, b"\0")

        return (bytes([a.flag, a.vers]) + self.c.u16(a.rev) + struct.pack(self.c.o + "I", a.date)
                + text(a.prog, 12) + text(a.kund, 80) + text(a.sond, 20)
                + self.c.u16(1) + self.c.u16(2) + struct.pack(self.c.o + "I", a.date) + self.c.u16(3))

    def describe(self, t):
        form = self.long_form()
        return b"" if form is None else self.c.descriptors(t.fields, form)

    # ---- input
    def handle_telegram(self, tel):
        """The telegrams that answer `tel` (a complete message)."""
        if len(tel) < 6:
            self.log("SHORT %s" % tel.hex())
            return []
        blk, handle, letter, flag = self.c.get16(tel), self.c.get16(tel, 2), chr(tel[4]), tel[5]
        job = self.job
        if job and handle == job[2] and letter in "SR" and job[0] == "S":
            return self.block(tel, blk, letter, flag)
        if job and job[0] == "H" and letter == "H" and handle == job[2] and flag == 0:
            self.log("H-ACK %d" % blk)
            self.job = None
            return []
        if letter == "e":
            self.log("e-ACK %d" % self.c.get16(tel, 14) if len(tel) >= 16 else "e-ACK")
            return []
        if len(tel) < 14:
            self.log("SHORT %s" % tel.hex())
            return []
        scale, table, data = tel[6:8], tel[8:14].decode("latin-1"), tel[14:]
        if letter == "E":
            self.job = None
            code = self.c.get16(tel, 14) if len(tel) >= 16 else 0
            level = tel[16] if len(tel) >= 17 else 0
            self.log("E-RECEIVED %d %d %s" % (code, level, tel[17:].decode("latin-1", errors="replace")))
            return [self.answer("e", 0, scale, table, handle=handle)]
        self.handle = self.handle % 0xFFFF + 1
        self.log("REQ %s %s %s" % (letter, table, data.hex()))
        if letter == "P":
            self.job = None
            self.log("PASSWORD %s" % data[8:].split(b"\0", 1)[0].decode("latin-1"))
            return [self.answer("p", 0, scale, table, self.identification())]
        if letter == "N":
            return [self.parameter(scale, table, data)]
        if letter in "ME":
            return [self.answer(letter.lower(), 0, scale, table)]
        if letter in "SR":
            return self.start_send(letter, scale, table, data)
        if letter == "H":
            return self.start_fetch(scale, table)
        return [self.error(scale, table, self.a.unknown_code, 3, "unknown request %s" % letter)]

    def parameter(self, scale, table, data):
        t = self.tables.get(table)
        if table in ("PARA  ", "FILTER"):
            return self.answer("n", 0, scale, table, self.describe(t) if t else b"")
        if table == "WARE  ":
            if self.a.wlis:
                w = self.a.wlis.encode("latin-1")[:128]
                body = struct.pack(self.c.o + "II", 17, 4) + self.c.u16(len(w)) + w.ljust(128, b"\0")
            else:
                body = struct.pack(self.c.o + "II", 17, 4)
            return self.answer("n", 0, scale, table, body)
        if table == "PROG  ":
            return self.answer("n", 0, scale, table, self.identification())
        if table == "UHR   " and len(data) >= 4:
            self.clock = struct.unpack(self.c.o + "I", data[:4])[0]
            self.log("CLOCK %d" % self.clock)
        return self.answer("n", 0, scale, table)

    def start_send(self, letter, scale, table, data):
        t = self.tables.get(table)
        if t is None:
            return [self.error(scale, table, self.a.unknown_code, 3, "unknown table")]
        t.received = []
        if data[:6] == b"DELALL":
            t.records = []
        self.job = ("S", t, self.handle, scale)
        return [self.answer(letter.lower(), 1 if data else 0, scale, table, self.describe(t))]

    def block(self, tel, blk, letter, flag):
        _, t, handle, scale = self.job
        reclen = record_length(t.fields)
        data = tel[6:]
        # One record comes without its trailing zero bytes; several fill
        # their block exactly; an empty last block carries none.
        k = 0 if not data else (1 if len(data) <= reclen else (len(data) + reclen - 1) // reclen)
        out = []
        for i in range(k):
            if self.a.max_records and len(t.received) >= self.a.max_records:
                self.job = None
                self.log("FULL %d" % len(t.received))
                self.on_change()
                return out + [self.error(scale, t.name, self.a.full_code, 3, "table full", blk, handle)]
            t.received.append(self.c.decode_record(t.fields, data[i * reclen:(i + 1) * reclen].ljust(reclen, b"\0")))
        self.log("BLOCK %d %d" % (blk, k))
        dummy = tel[:4] + letter.lower().encode() + b"\x01"
        out += [dummy] * (k - 1)
        if flag == 0:
            self.job = None
            self.log("RECEIVED %d" % len(t.received))
            self.on_change()
            out.append(self.answer(letter.lower(), 0, scale, t.name, blk=blk, handle=handle))
        return out

    def start_fetch(self, scale, table):
        t = self.tables.get(table)
        if t is None:
            return [self.error(scale, table, self.a.unknown_code, 3, "unknown table")]
        records = t.received or t.records
        reclen = record_length(t.fields)
        per = max(1, self.a.block // max(1, reclen))
        out = [self.answer("h", 1, scale, table, self.describe(t))]
        chunks = [records[i:i + per] for i in range(0, len(records), per)] or [[]]
        for n, chunk in enumerate(chunks, 1):
            body = b"".join(self.c.encode_record(t.fields, r) for r in chunk)
            last = n == len(chunks)
            out.append(self.c.u16(n) + self.c.u16(self.handle) + b"h" + bytes([0 if last else 1]) + body)
        self.job = ("H", t, self.handle, scale)
        self.log("FETCH %d %d" % (len(records), len(chunks)))
        return out


def load_tables(specs, folder):
    """NAME=FILE specs (.QD or JSON, as tools/scalesim takes them) and every
    NAME.QD / NAME.json of a folder."""
    tables = {}
    items = [s.split("=", 1) for s in specs or []]
    if folder:
        for entry in sorted(os.listdir(folder)):
            stem, ext = os.path.splitext(entry)
            if ext.upper() in (".QD", ".JSON"):
                items.append((stem, os.path.join(folder, entry)))
    for name, path in items:
        t = scalesim.load_qd_table(name, path) if path.upper().endswith(".QD") else scalesim.load_json_table(name, path)
        for f in t.fields:
            f["typ"] = int(f["typ"])
        tables[t.name] = t
    return tables


def write_out(tables, path):
    """The records received, as tools/scalesim writes them: one .QD table
    (the first table that received records), or JSON by table name."""
    if path.upper().endswith(".QD"):
        for t in tables.values():
            if t.received:
                scalesim.write_qd_table(t, path)
                return
        return
    import json
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="latin-1") as f:
        json.dump({t.name: t.received for t in tables.values()}, f)
    os.replace(tmp, path)
