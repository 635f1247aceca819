#!/usr/bin/python3
"""ftpscale: a scale that is reached through an FTP server.

The device side of the FTP exchange: it logs in to the FTP server, watches
the request folder korvell/edv/in, takes each request file (a zq_xmlfile),
removes it there, and writes its answer file into korvell/edv/out under the
request's name with the command letter (position 10) replaced by an answer
letter. Standard library only; its own reader and writer of the exchange
file, written from the file format, not from the engine.
"""

import argparse
import ftplib
import io
import json
import re
import signal
import sys
import time

ESC = "\x1b"
IN_FOLDER = "/korvell/edv/in"
OUT_FOLDER = "/korvell/edv/out"
# A request that cannot be read is looked at this often (at --interval) before
# it is answered as unreadable: the engine writes it straight under its name,
# so the first look may find half of it.
UNREADABLE_LOOKS = 40
REQUEST_NAME = re.compile(r"^[a-z0-9 _]{4}__\d\d\.[A-Za-z]\d\d$")

# The scale's character set, page 0: its upper half (codes 0x80-0xFF) as
# Unicode (0 = no equivalent) and as Windows-1252 bytes (0x01 = none). The
# lower half is ASCII in both.
UCS_UPPER = [
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x20AC, 0xE000, 0xE10E, 0xE10F, 0xE110,
    0xE111, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0xEE00, 0x00A1, 0x00A2, 0x00A3, 0xE004, 0xE003, 0xE10D, 0xE112,
    0xE113, 0x00A9, 0x00AA, 0x25C7, 0xE001, 0xE114, 0x00AE, 0xE115,
    0x00B0, 0x215B, 0x00BC, 0x215C, 0x00BD, 0x215D, 0x00BE, 0x215E,
    0xE007, 0xE008, 0x00BA, 0x212E, 0x221A, 0xE005, 0xE006, 0x00BF,
] + [c for c in range(0xC0, 0x100)]
UCS_UPPER[0xD7 - 0x80] = 0x01E6
UCS_UPPER[0xF7 - 0x80] = 0x015E

WIN_UPPER = [0x01] * 16 + [0x01, 0x01, 0x01, 0x80] + [0x01] * 12 + [
    0x01, 0xA1, 0xA2, 0xA3, 0x01, 0x01, 0x01, 0x01, 0x01, 0xA9, 0xAA, 0x01, 0x01, 0x01, 0xAE, 0x01,
    0xB0, 0x01, 0xBC, 0x01, 0xBD, 0x01, 0xBE, 0x01, 0x01, 0x01, 0xBA, 0x01, 0xD7, 0x01, 0x01, 0xBF,
] + [c for c in range(0xC0, 0x100)]
WIN_UPPER[0xD7 - 0x80] = 0x01
WIN_UPPER[0xF7 - 0x80] = 0x01

FROM_UCS = {}
for i, u in enumerate(UCS_UPPER):
    if u and u not in FROM_UCS:
        FROM_UCS[u] = 0x80 + i
FROM_WIN = {}
for i, b in enumerate(WIN_UPPER):
    if b != 0x01 and b not in FROM_WIN:
        FROM_WIN[b] = 0x80 + i

MARKS = {0: b"", 1: b"\xfe\xbb\xbf", 2: b"\xff\xfe", 3: b"\xfe\xff"}


class BadFile(Exception):
    pass


# ---- the exchange file -------------------------------------------------------

def file_to_text(data):
    """The file's characters as scale codes (a str of code points 0-255) and
    its encoding kind."""
    if data[:2] == b"\xfe\xff":
        kind, body = 3, data[2:]
    elif data[:2] == b"\xff\xfe":
        kind, body = 2, data[2:]
    elif data[:3] == b"\xfe\xbb\xbf":
        kind, body = 1, data[3:]
    else:
        kind, body = 0, data
    out = []
    if kind >= 2:
        big = kind == 3
        for i in range(0, len(body) - 1, 2):
            u = (body[i] << 8 | body[i + 1]) if big else (body[i + 1] << 8 | body[i])
            out.append(u if u < 0x80 else FROM_UCS.get(u, 0x20))
    else:
        for b in body:
            out.append(b if b < 0x80 else FROM_WIN.get(b, 0x20))
    return "".join(map(chr, out)), kind


def text_to_file(text, kind):
    out = bytearray(MARKS[kind])
    for ch in text:
        c = ord(ch)
        if kind >= 2:
            u = c if c < 0x80 else (UCS_UPPER[c - 0x80] or 0x20)
            out += bytes([u >> 8, u & 0xFF]) if kind == 3 else bytes([u & 0xFF, u >> 8])
        else:
            out.append(c if c < 0x80 else WIN_UPPER[c - 0x80])
    return bytes(out)


def unescape(text):
    def ref(m):
        body = m.group(1)
        named = {"lt": "<", "gt": ">", "amp": "&", "apos": "'", "quot": '"'}
        if body in named:
            return named[body]
        if body.startswith("#x") and len(body) > 2:
            return chr(int(body[2:], 16) % 256)
        if body.startswith("#") and body[1:].isdigit():
            return chr(int(body[1:]) % 256)
        return m.group(0)
    return re.sub(r"&(lt|gt|amp|apos|quot|#x[0-9A-Fa-f]+|#[0-9]+);", ref, text)


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def between(text, tag, start=0):
    """Content of the first <tag>...</tag> from start, and the end of it."""
    a = text.find("<%s>" % tag, start)
    if a < 0:
        return None, -1
    a += len(tag) + 2
    b = text.find("</%s>" % tag, a)
    if b < 0:
        raise BadFile("<%s> is not closed" % tag)
    return text[a:b], b + len(tag) + 3


def parse_exchange(data):
    """Header values and records of an exchange file. Each record is the list
    of its ESC-ended fields."""
    text, kind = file_to_text(data)
    if not text.startswith("<?xml") or "?>" not in text[:300]:
        raise BadFile("no declaration")
    decl = text[:text.index("?>")]
    if 'version="' not in decl:
        raise BadFile("no version")
    root, _ = between(text, "zq_xmlfile")
    if root is None:
        raise BadFile("no zq_xmlfile element")
    header, _ = between(root, "zq_header")
    if header is None:
        raise BadFile("no zq_header")
    values = {}
    for name in ("zq_table", "zq_cmd", "zq_id", "zqxml_vers", "zqcom_vers"):
        v, _ = between(header, name)
        values[name] = unescape(v) if v is not None else None
    records = []
    data_part, _ = between(root, "zq_data")
    pos = 0
    while data_part is not None:
        rec, pos = between(data_part, "zq_r", pos)
        if rec is None:
            break
        fields = unescape(rec).split(ESC)
        if fields and fields[-1] == "":
            fields.pop()
        records.append(fields)
    try:
        scale = int(values["zq_id"])
    except (TypeError, ValueError):
        raise BadFile("zq_id is not a number")
    if not values["zq_table"] or not values["zq_cmd"] or len(values["zq_cmd"]) != 1:
        raise BadFile("zq_table or zq_cmd missing")
    return {"kind": kind, "table": values["zq_table"], "cmd": values["zq_cmd"],
            "scale": scale, "records": records}


def write_exchange(table, cmd, scale, records, kind=0):
    lines = ['<?xml version="1.0" encoding="ISO-8859-1" standalone="yes"?>',
             "<!-- Kommentar -->", "<zq_xmlfile>", "<zq_header>",
             "<zqxml_vers>1.0</zqxml_vers>", "<zqcom_vers>9.16</zqcom_vers>",
             "<zq_table>%s</zq_table>" % escape(table[:4]),
             "<zq_cmd>%s</zq_cmd>" % escape(cmd), "<zq_id>%d</zq_id>" % scale,
             "</zq_header>", "<zq_data>"]
    for fields in records:
        lines.append("<zq_r>%s</zq_r>" % escape("".join(f + ESC for f in fields)))
    lines += ["</zq_data>", "</zq_xmlfile>"]
    return text_to_file("\n".join(lines) + "\n", kind)


# ---- the device --------------------------------------------------------------

class Scale:
    def __init__(self, opts):
        self.opts = opts
        self.running = True
        self.log_file = open(opts.log, "a") if opts.log else None
        self.unreadable = {}  # request name -> looks at it that could not read it

    def log(self, text):
        if self.log_file:
            self.log_file.write("%.3f %s\n" % (time.time(), text))
            self.log_file.flush()

    def answer_fields(self, req):
        o = self.opts
        fields = []
        if req["cmd"] in "Nn" and req["table"].strip() == "PROG":
            fields = ["FLAG%d" % o.flag, "VERS%d" % o.vers, "REV %d" % o.rev, "DATE%d" % o.date,
                      "PROG%s" % o.prog, "KUND%s" % o.kund, "SOND%s" % o.sond, "LDBV1", "LDBR0",
                      "GDAT%d" % o.date, "COPG0"]
        if o.elev is not None:
            fields.append("ELEV%d" % o.elev)
        if o.etex:
            fields.append("ETEX%s" % o.etex)
        fields.append("QUIT%d" % o.quit)
        return fields

    def handle(self, ftp, name, req):
        if req is not None:
            self.log("request %s table=%r cmd=%s scale=%d records=%d"
                     % (name, req["table"], req["cmd"], req["scale"], len(req["records"])))
            if self.opts.out:
                with open(self.opts.out, "a", encoding="latin-1") as f:
                    f.write(json.dumps(dict(req, name=name), ensure_ascii=True) + "\n")
            table = self.opts.wrong_table or req["table"]
            body = write_exchange(table, req["cmd"].lower(), req["scale"], [self.answer_fields(req)],
                                  self.opts.kind)
        else:
            body = write_exchange(name[:4].upper(), name[9].lower(), int(name[6:8]),
                                  [["ELEV50", "ETEXunreadable request", "QUIT1"]], self.opts.kind)
        if self.opts.silent:
            return
        answer = name[:9] + self.opts.letter + name[10:]
        # Written under a hidden name and renamed, so that the engine never
        # fetches half an answer.
        ftp.cwd(OUT_FOLDER)
        ftp.storbinary("STOR .%s.part" % answer, io.BytesIO(body))
        ftp.rename(".%s.part" % answer, answer)
        self.log("answer %s" % answer)

    def listing(self, ftp):
        ftp.cwd(IN_FOLDER)
        try:
            return ftp.nlst()
        except ftplib.error_perm as e:
            if "no files" in str(e).lower():
                return []
            raise

    def run(self):
        o = self.opts
        ftp = ftplib.FTP()
        ftp.connect(o.host, o.port, timeout=10)
        ftp.login(o.user, o.password)
        print("READY", flush=True)
        while self.running:
            for name in sorted(self.listing(ftp)):
                if not REQUEST_NAME.match(name):
                    continue
                buf = io.BytesIO()
                ftp.retrbinary("RETR %s" % name, buf.write)
                try:
                    req = parse_exchange(buf.getvalue())
                except BadFile as e:
                    # The engine may still be uploading it: looked at again
                    # for a while before it counts as unreadable.
                    looks = self.unreadable.get(name, 0) + 1
                    self.unreadable[name] = looks
                    if looks < UNREADABLE_LOOKS:
                        continue
                    self.log("bad request %s: %s" % (name, e))
                    req = None
                self.unreadable.pop(name, None)
                ftp.delete(name)  # the request is taken
                self.handle(ftp, name, req)
                ftp.cwd(IN_FOLDER)
            time.sleep(o.interval)
        try:
            ftp.quit()
        except (ftplib.Error, OSError):
            pass


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=21)
    p.add_argument("--user", default="anonymous")
    p.add_argument("--password", default="")
    p.add_argument("--interval", type=float, default=0.05, help="seconds between looks at the in-folder")
    p.add_argument("--letter", default="q", choices=list("eEzZqQ"), help="answer letter of the file name")
    p.add_argument("--kind", type=int, default=0, choices=[0, 1, 2, 3], help="encoding kind of answers")
    p.add_argument("--quit", type=int, default=0, help="code of the QUIT field")
    p.add_argument("--elev", type=int, help="ELEV field (level x 10)")
    p.add_argument("--etex", help="ETEX field")
    p.add_argument("--wrong-table", help="answer for this table instead of the request's")
    p.add_argument("--silent", action="store_true", help="take requests, never answer")
    p.add_argument("--flag", type=int, default=0)
    p.add_argument("--vers", type=int, default=2)
    p.add_argument("--rev", type=int, default=50)
    p.add_argument("--date", type=int, default=20240101)
    p.add_argument("--prog", default="FTPSCALE")
    p.add_argument("--kund", default="")
    p.add_argument("--sond", default="")
    p.add_argument("--out", help="append each request as a JSON line")
    p.add_argument("--log", help="append what happens")
    opts = p.parse_args(argv)
    scale = Scale(opts)

    def stop(*_):
        scale.running = False
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    scale.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
