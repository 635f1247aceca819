#!/usr/bin/python3
"""Helpers of the whole-road tests of the engine, on top of the independent
table-file reader and writer (tools/qdfile):

  devfile FILE PORT KEY=VALUE...   turn a default device file into a TCP one
  simtable OUT.json N [SEED]       a table of N records for the simulator
  fill TEMPLATE OUT N              the template's header with N records
  sent QD RECEIVED.json TABLE      the file's records equal what the simulator received
  template OUT TABLE               an empty table file of the simulator's fields
  ftpsent QD REQUESTS.jsonl TABLE  the file's records equal those of the table's request
                                   that the FTP device script took
  fetched QD SIM.json              the file's records equal the simulator's table
  count QD                         prints the header's and the file's record counts
  zerocount QD                     sets the header's record count to 0, records kept
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "qdfile"))
import qdfile  # noqa: E402

FIELDS = [
    {"sym": "PLNU", "len": 6, "min": 1, "max": 999999, "typ": 6, "key": 1, "opt": 1},
    {"sym": "PLTE", "len": 40, "min": 0, "max": 0, "typ": 1, "key": 0, "opt": 1},
    {"sym": "GPR1", "len": 7, "min": 0, "max": 9999999, "typ": 5, "key": 0, "opt": 1},
    {"sym": "MHDT", "len": 3, "min": 0, "max": 999, "typ": 6, "key": 0, "opt": 1},
]


def value(sym, n, seed):
    if sym == "PLNU":
        return n
    if sym == "PLTE":
        # Texts of different lengths, Norwegian letters among them.
        return ("Vare %d kjøtt og fisk" % (n * seed))[: 5 + (n * 7 + seed) % 30]
    if sym == "GPR1":
        return (n * 1103 + seed) % 9999999
    return (n * seed) % 999


def read(path):
    with open(path, "rb") as f:
        return qdfile.read_table(f.read())


def text_of(v):
    return str(v)


def devfile(path, port, pairs):
    table = read(path)
    table.pop("trailing", None)
    values = table["records"][0]["values"]
    values.update({"PROT": 1, "MOST": 4, "DEVI": "127.0.0.1", "BASE": int(port), "MTMO": 0})
    for pair in pairs:
        key, val = pair.split("=", 1)
        values[key] = int(val) if val.lstrip("-").isdigit() else val
    with open(path, "wb") as f:
        f.write(qdfile.build_table(table))


def simtable(out, n, seed):
    records = [{f["sym"]: text_of(value(f["sym"], i, seed)) for f in FIELDS} for i in range(1, n + 1)]
    with open(out, "w", encoding="latin-1") as f:
        json.dump({"fields": FIELDS, "records": records}, f)


def fill(template, out, n):
    table = read(template)
    table.pop("trailing", None)
    table.pop("blkanz", None)
    syms = [f["symbol"] for f in table["fields"]]
    table["records"] = [{"values": {s: value(s, i, 3) for s in syms}} for i in range(1, n + 1)]
    table["trim_last"] = False
    with open(out, "wb") as f:
        f.write(qdfile.build_table(table))


def template(out, name):
    fields = [
        {"symbol": f["sym"], "length": f["len"], "type": qdfile.TYPES[f["typ"]], "key": f["key"],
         "optional": f["opt"], "min": f["min"], "max": f["max"]}
        for f in FIELDS
    ]
    spec = {"header_size": 2946, "head": {"name": name}, "fields": fields, "records": []}
    with open(out, "wb") as f:
        f.write(qdfile.build_table(spec))


def ftp_request_records(path, table):
    """The records of the last send request of table: each field list as a
    dict from symbol to value text (characters are the scale's codes)."""
    found = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            req = json.loads(line)
            if req.get("table", "").rstrip() == table and req.get("cmd") == "S":
                found = req
    if found is None:
        return None
    return [{field[:4]: field[4:] for field in rec} for rec in found["records"]]


def records_of(path):
    return [{k: text_of(v) for k, v in r["values"].items()} for r in read(path)["records"]]


def compare(mine, theirs):
    if mine == theirs:
        return 0
    print("file: %d records, peer: %d records" % (len(mine), len(theirs)))
    for i, (a, b) in enumerate(zip(mine, theirs)):
        if a != b:
            print("first difference at record %d: %r != %r" % (i + 1, a, b))
            break
    return 1


def main(argv):
    cmd = argv[1]
    if cmd == "devfile":
        devfile(argv[2], argv[3], argv[4:])
        return 0
    if cmd == "simtable":
        simtable(argv[2], int(argv[3]), int(argv[4]) if len(argv) > 4 else 1)
        return 0
    if cmd == "fill":
        fill(argv[2], argv[3], int(argv[4]))
        return 0
    if cmd == "sent":
        with open(argv[3], encoding="latin-1") as f:
            got = json.load(f).get((argv[4] + "      ")[:6], [])
        return compare(records_of(argv[2]), got)
    if cmd == "template":
        template(argv[2], argv[3])
        return 0
    if cmd == "ftpsent":
        got = ftp_request_records(argv[3], argv[4])
        if got is None:
            print("no send request of %s" % argv[4])
            return 1
        return compare(records_of(argv[2]), got)
    if cmd == "fetched":
        with open(argv[3], encoding="latin-1") as f:
            want = json.load(f)["records"]
        return compare(records_of(argv[2]), want)
    if cmd == "zerocount":
        with open(argv[2], "r+b") as f:
            size = int.from_bytes(f.read(2), "little")
            f.seek(size - 4)
            f.write(b"\0\0\0\0")
        return 0
    if cmd == "count":
        t = read(argv[2])
        print("%d %d" % (t.get("blkanz", -1), len(t["records"])))
        return 0
    print("unknown command %s" % cmd)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
