#!/usr/bin/python3
"""Reader and writer of .QD table files and their index files.

An independent second implementation of the table-file format, for tests: it
writes fixtures that the C++ library reads, and reads what the C++ library
wrote. Standard library only. See README.md beside this file for the CLI and the
JSON form of a table.

Format in brief: a header of 1146, 1346 or 2946 bytes (its size is the first
u16), a common head (offsets 0-339), the field slots from offset 340, the
maximum record data length (u16) at size-6 and the record count (u32) at
size-4; then the records, each a u16 length word counting the whole record,
followed by the fields in slot order. Little-endian throughout, except the
count of a VARDATA field (big-endian). 64-bit numbers are the signed high
32-bit word followed by the unsigned low word, each little-endian.
"""

import argparse
import json
import struct
import sys

FORMS = {
    # size: (slot count, slot size)
    1146: (80, 10),
    1346: (100, 10),
    2946: (100, 26),
}

TYPES = {
    1: "STRING", 2: "VARSTR", 3: "DATUM", 4: "GEWICHT", 5: "GELD", 6: "INTEGER",
    7: "INTBFDB", 8: "INTBFEX", 9: "VARDATA", 10: "INTBFHX", 11: "VARSTRUCT",
}
TYPE_NUMBERS = {name: number for number, name in TYPES.items()}
TEXT_TYPES = {1, 2}
COUNTED_TYPES = {9, 11}
NUMBER_TYPES = {4, 5, 6, 7, 8, 10}

# Head fields: name -> (offset, struct format or byte width for text).
HEAD = [
    ("name", 2, 14), ("vers", 16, "<H"), ("rev", 18, "<H"), ("date", 20, "<I"),
    ("prog", 24, 12), ("kund", 36, 80), ("sond", 116, 20), ("ldbv", 136, "<H"),
    ("ldbr", 138, "<H"), ("ibdt", 140, "<I"), ("copg", 144, "<H"),
    ("engine_version", 156, "<H"), ("engine_revision", 158, "<H"), ("engine_time", 160, "<I"),
    ("article", 164, 12), ("free_text", 176, 80), ("flag", 256, "<H"), ("scale_id", 336, "<H"),
]
HEAD_DEFAULTS = {
    "name": "", "vers": 0, "rev": 0, "date": 0, "prog": "", "kund": "", "sond": "",
    "ldbv": 0, "ldbr": 0, "ibdt": 0, "copg": 0, "engine_version": 9, "engine_revision": 16,
    "engine_time": 0, "article": "01234567890", "free_text": " " * 80, "flag": 0, "scale_id": 0,
}
BLANK_AREAS = [(146, 10), (258, 78)]  # written as blanks


class FormatError(Exception):
    pass


def type_number(value):
    if isinstance(value, int):
        return value
    return TYPE_NUMBERS[value.upper()]


def field_width(form, field):
    """Bytes a field takes in a record."""
    t, length = field["type"], field["length"]
    if t == 3:
        return 4
    if t == 8:
        return 2
    if t == 7 and form == 1346:
        return 2
    if t in NUMBER_TYPES:
        return 2 if length < 5 else (4 if length <= 9 else 8)
    return length


def to_text(raw):
    return raw.split(b"\0", 1)[0].decode("cp1252", errors="replace")


def from_text(text, width):
    data = text.encode("cp1252")
    if len(data) > width:
        raise FormatError("text %r is longer than its field (%d)" % (text, width))
    return data


def get64(raw):
    high, low = struct.unpack("<iI", raw)
    return high * (1 << 32) + low


def put64(value):
    value &= (1 << 64) - 1
    high, low = value >> 32, value & 0xFFFFFFFF
    if high >= 1 << 31:
        high -= 1 << 32
    return struct.pack("<iI", high, low)


def signed(raw):
    if len(raw) == 2:
        return struct.unpack("<h", raw)[0]
    if len(raw) == 4:
        return struct.unpack("<i", raw)[0]
    return get64(raw)


def number_bytes(value, width):
    if width == 2:
        return struct.pack("<H", value & 0xFFFF)
    if width == 4:
        return struct.pack("<I", value & 0xFFFFFFFF)
    return put64(value)


# ---------------------------------------------------------------------------
# Reading

def read_header(data):
    if len(data) < 2:
        raise FormatError("file shorter than a header size word")
    size = struct.unpack_from("<H", data, 0)[0]
    if size not in FORMS:
        raise FormatError("header size %d is none of 1146, 1346, 2946" % size)
    if len(data) < size:
        raise FormatError("file (%d bytes) shorter than its header (%d)" % (len(data), size))
    slots, slot_size = FORMS[size]
    head = {}
    for name, offset, fmt in HEAD:
        if isinstance(fmt, int):
            head[name] = to_text(data[offset:offset + fmt])
        else:
            head[name] = struct.unpack_from(fmt, data, offset)[0]
    feldlen = struct.unpack_from("<H", data, 338)[0]
    if feldlen % slot_size or feldlen // slot_size > slots:
        raise FormatError("_feldlen %d does not fit %d slots of %d bytes" % (feldlen, slots, slot_size))
    fields = []
    for i in range(feldlen // slot_size):
        s = data[340 + i * slot_size: 340 + (i + 1) * slot_size]
        field = {"symbol": s[0:4].decode("latin-1"), "length": struct.unpack_from("<H", s, 4)[0]}
        if size == 1146:
            word = struct.unpack_from("<I", s, 6)[0]
            t, key, opt, fourth = (word >> 12) & 15, (word >> 11) & 1, (word >> 10) & 1, (word >> 9) & 1
        else:
            flags = s[22:26] if size == 2946 else s[6:10]
            t, key, opt, fourth = flags[0] & 15, flags[1], flags[2], flags[3]
            if size == 2946:
                field["min"] = get64(s[6:14])
                field["max"] = get64(s[14:22])
        field.update({"type": t, "type_name": TYPES.get(t, "?"), "key": int(key != 0),
                      "optional": int(opt != 0), "fourth": int(fourth != 0)})
        fields.append(field)
    blklen = struct.unpack_from("<H", data, size - 6)[0]
    blkanz = struct.unpack_from("<I", data, size - 4)[0]
    return {"header_size": size, "head": head, "fields": fields, "blklen": blklen, "blkanz": blkanz}


def decode_field(form, field, raw):
    t = field["type"]
    if t in TEXT_TYPES:
        return to_text(raw)
    if t in COUNTED_TYPES:
        if len(raw) < 2:
            return {"hex": ""}
        count = struct.unpack_from(">H" if t == 9 else "<H", raw, 0)[0]
        if count > len(raw) - 2:
            raise FormatError("%s: count %d beyond the field" % (field["symbol"], count))
        return {"hex": raw[2:2 + count].hex()}
    if t == 3:
        return struct.unpack("<I", raw.ljust(4, b"\0"))[0]
    width = field_width(form, field)
    return signed(raw.ljust(width, b"\0"))


def read_table(data):
    """The header and every counted record, checked against the format."""
    table = read_header(data)
    form, fields = table["header_size"], table["fields"]
    widths = [field_width(form, f) for f in fields]
    offset = form
    records = []
    for number in range(1, table["blkanz"] + 1):
        if offset + 2 > len(data):
            raise FormatError("record %d: missing (file ends at %d)" % (number, len(data)))
        length = struct.unpack_from("<H", data, offset)[0]
        if length < 2 or length > table["blklen"] + 2:
            raise FormatError("record %d: length word %d outside 2..%d" % (number, length, table["blklen"] + 2))
        if offset + length > len(data):
            raise FormatError("record %d: runs past the end of the file" % number)
        body = data[offset + 2: offset + length]
        values = {}
        pos = 0
        for i, field in enumerate(fields):
            last = i == len(fields) - 1
            if last:
                raw = body[pos:]
                if len(raw) > widths[i]:
                    raise FormatError("record %d: last field longer than its width" % number)
            else:
                raw = body[pos:pos + widths[i]]
                if len(raw) < widths[i]:
                    raise FormatError("record %d: ends inside field %s" % (number, field["symbol"]))
            values[field["symbol"]] = decode_field(form, field, raw)
            pos += widths[i]
        records.append({"offset": offset, "length": length, "values": values})
        offset += length
    table["records"] = records
    table["trailing"] = len(data) - offset
    return table


def read_index(data):
    if len(data) % 4:
        raise FormatError("index file of %d bytes is no whole number of entries" % len(data))
    return [struct.unpack_from("<I", data, i)[0] for i in range(0, len(data), 4)]


# ---------------------------------------------------------------------------
# Writing

def index_name(name):
    """Index file name of a table file name."""
    cut = max(name.rfind("\\"), name.rfind("/"))
    dot = name.rfind(".")
    if dot <= cut:
        return name + ".idx"
    ext = name[dot + 1:]
    if len(ext) >= 3 and ext[0] in "wW" and ext[1].isdigit() and ext[2].isdigit():
        return name[:dot + 1] + ("i" if ext[0] == "w" else "I") + ext[1:]
    return name[:dot + 1] + "###"


def normalise_field(field):
    f = dict(field)
    f["type"] = type_number(f["type"])
    f.setdefault("key", 0)
    f.setdefault("optional", 0)
    f.setdefault("fourth", 0)
    f.setdefault("min", 0)
    f.setdefault("max", 0)
    return f


def encode_field(form, field, value, width, last, trim_last):
    """The bytes of one field; a last field may be cut short when trim_last."""
    t = field["type"]
    if isinstance(value, dict) and "raw" in value:
        raw = bytes.fromhex(value["raw"])
        return raw if last else raw.ljust(width, b"\0")[:width]
    if t in TEXT_TYPES:
        text = from_text(value or "", width)
        if last and trim_last and len(text) < width:
            return text + b"\0"
        return text.ljust(width, b"\0")
    if t in COUNTED_TYPES:
        data = bytes.fromhex(value.get("hex", "")) if isinstance(value, dict) else bytes(value or [])
        if len(data) > width - 2:
            raise FormatError("%s: %d data bytes do not fit width %d" % (field["symbol"], len(data), width))
        body = struct.pack(">H" if t == 9 else "<H", len(data)) + data
        if last and trim_last:
            return body
        return body.ljust(width, b"\0")
    if t == 3:
        return struct.pack("<I", (value or 0) & 0xFFFFFFFF)
    return number_bytes(int(value or 0), width)


def build_table(spec):
    form = spec.get("header_size", 2946)
    if form not in FORMS:
        raise FormatError("header size %d is none of 1146, 1346, 2946" % form)
    slots, slot_size = FORMS[form]
    fields = [normalise_field(f) for f in spec.get("fields", [])]
    if len(fields) > slots:
        raise FormatError("%d fields do not fit %d slots" % (len(fields), slots))
    widths = [field_width(form, f) for f in fields]
    trim_last = bool(spec.get("trim_last", False))

    header = bytearray(form)
    head = dict(HEAD_DEFAULTS)
    head.update(spec.get("head", {}))
    for offset, width in BLANK_AREAS:
        header[offset:offset + width] = b" " * width
    for name, offset, fmt in HEAD:
        if isinstance(fmt, int):
            text = head[name].encode("cp1252")[:fmt]
            header[offset:offset + fmt] = text.ljust(fmt, b"\0") if name != "free_text" else text.ljust(fmt, b" ")
        else:
            struct.pack_into(fmt, header, offset, head[name])
    struct.pack_into("<H", header, 0, form)
    struct.pack_into("<H", header, 338, spec.get("feldlen", len(fields) * slot_size))
    for i, f in enumerate(fields):
        s = bytearray(slot_size)
        s[0:4] = f["symbol"].encode("latin-1")[:4].ljust(4, b"\0")
        struct.pack_into("<H", s, 4, f["length"] & 0xFFFF)
        if form == 1146:
            word = f["type"] << 12
            word |= (0x800 if f["key"] else 0) | (0x400 if f["optional"] else 0) | (0x200 if f["fourth"] else 0)
            struct.pack_into("<I", s, 6, word | f.get("other_bits", 0))
        else:
            pos = 6
            if form == 2946:
                s[6:14] = put64(f["min"])
                s[14:22] = put64(f["max"])
                pos = 22
            s[pos:pos + 4] = bytes([f["type"], int(f["key"]), int(f["optional"]), int(f["fourth"])])
        header[340 + i * slot_size: 340 + (i + 1) * slot_size] = s

    body = bytearray()
    records = spec.get("records", [])
    for record in records:
        if isinstance(record, dict) and "raw" in record:
            body += bytes.fromhex(record["raw"])  # a whole record, length word included, as given
            continue
        values = record.get("values", record) if isinstance(record, dict) else {}
        data = bytearray()
        for i, f in enumerate(fields):
            data += encode_field(form, f, values.get(f["symbol"]), widths[i], i == len(fields) - 1, trim_last)
        body += struct.pack("<H", len(data) + 2) + data
    blklen = spec.get("blklen", sum(widths))
    struct.pack_into("<H", header, form - 6, blklen)
    struct.pack_into("<I", header, form - 4, spec.get("blkanz", len(records)))
    return bytes(header) + bytes(body) + bytes.fromhex(spec.get("trailing", ""))


def plst_spec(records, form=2946, seed=1):
    """A PLST-like article table: PLU number, names, price, tare, dates, a counted field."""
    fields = [
        {"symbol": "ABNU", "length": 4, "type": "INTEGER", "key": 1, "optional": 1},
        {"symbol": "PLNU", "length": 6, "type": "INTEGER", "key": 1, "optional": 1},
        {"symbol": "ARNA", "length": 30, "type": "STRING", "optional": 1},
        {"symbol": "ARN2", "length": 30, "type": "STRING", "optional": 1},
        {"symbol": "GRPR", "length": 7, "type": "GELD", "optional": 1},
        {"symbol": "TARA", "length": 5, "type": "GEWICHT", "optional": 1},
        {"symbol": "VKDT", "length": 4, "type": "DATUM", "optional": 1},
        {"symbol": "PRTY", "length": 2, "type": "INTBFEX", "optional": 1},
        {"symbol": "EANC", "length": 13, "type": "INTEGER", "optional": 1},
        {"symbol": "ZUTA", "length": 200, "type": "VARDATA", "optional": 1},
        {"symbol": "ETXT", "length": 100, "type": "STRING", "optional": 1},
    ]
    state = seed
    rows = []
    for n in range(1, records + 1):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        rows.append({"values": {
            "ABNU": n % 100, "PLNU": n, "ARNA": "Vare %d" % n, "ARN2": "Kjøtt og fisk",
            "GRPR": (state % 100000) + 100, "TARA": state % 500, "VKDT": 1700000000 + n,
            "PRTY": n % 3, "EANC": 7040000000000 + n, "ZUTA": {"hex": bytes([n & 0xFF]).hex() * (n % 40)},
            "ETXT": "Oppbevares kjølig" if n % 2 else "",
        }})
    return {"header_size": form, "head": {"name": "PLST", "vers": 2, "rev": 60, "prog": "ZQPROG",
                                          "scale_id": 1}, "fields": fields, "records": rows,
            "trim_last": True}


# ---------------------------------------------------------------------------
# Command line

def dump_lines(table, out):
    """One line per value: record number, symbol, value (JSON)."""
    for number, record in enumerate(table["records"], 1):
        for symbol, value in record["values"].items():
            out.write("%d\t%s\t%s\n" % (number, symbol, json.dumps(value, ensure_ascii=False)))


def write_file(name, data):
    with open(name, "wb") as f:
        f.write(data)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="qdfile", description="Read and write .QD table files.")
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("dump", help="print a table as JSON (exit 3 when it is outside the format)")
    p.add_argument("table")
    p.add_argument("--lines", action="store_true", help="one line per value instead of JSON")
    p.add_argument("--header-only", action="store_true", help="read the header only")
    p = sub.add_parser("write", help="write a table from JSON (a file, or - for standard input)")
    p.add_argument("json")
    p.add_argument("table")
    p = sub.add_parser("plst", help="write a PLST-like table of N records")
    p.add_argument("records", type=int)
    p.add_argument("table", nargs="?")
    p.add_argument("--form", type=int, default=2946, choices=sorted(FORMS))
    p.add_argument("--json", action="store_true", help="print its JSON instead of writing the table")
    p = sub.add_parser("index", help="print an index file's entries as a JSON list")
    p.add_argument("file")
    p = sub.add_parser("index-name", help="print the index file name of a table file name")
    p.add_argument("name")
    args = parser.parse_args(argv)

    try:
        if args.command == "dump":
            with open(args.table, "rb") as f:
                data = f.read()
            table = read_header(data) if args.header_only else read_table(data)
            if args.lines:
                dump_lines(table, sys.stdout)
            else:
                json.dump(table, sys.stdout, ensure_ascii=False, indent=1)
                sys.stdout.write("\n")
        elif args.command == "write":
            if args.json == "-":
                text = sys.stdin.read()
            else:
                with open(args.json, encoding="utf-8") as f:
                    text = f.read()
            # Built before the file is opened: a refused table leaves the file as it was.
            write_file(args.table, build_table(json.loads(text)))
        elif args.command == "plst":
            spec = plst_spec(args.records, args.form)
            if args.json or not args.table:
                json.dump(spec, sys.stdout, ensure_ascii=False, indent=1)
                sys.stdout.write("\n")
            else:
                write_file(args.table, build_table(spec))
        elif args.command == "index":
            with open(args.file, "rb") as f:
                print(json.dumps(read_index(f.read())))
        elif args.command == "index-name":
            print(index_name(args.name))
    except FormatError as e:
        sys.stderr.write("qdfile: %s\n" % e)
        return 3
    except (OSError, ValueError, KeyError) as e:
        sys.stderr.write("qdfile: %s\n" % e)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
