"""The simulator's table jobs over a real TCP connection, driven by the
engine-side peer of peer.py. Telegrams are written out from their byte
layout (INMO 1: numbers high byte first)."""

import json
import os
import struct
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer import Peer, frame  # noqa: E402

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "PLST.json")
ENGINE_ID = bytes([0, 9, 0, 0]) + struct.pack(">I", 1700000000)

# The fixture's first record in the block form: PLNU 4 bytes, PLTE 13 + 1,
# GPR1 4 (7 digits), MHDT 2 (3 digits), VKDT 4.
REC1 = "00000001" "45706c6572" + "00" * 9 + "00000bae" "000e" "6553f100"
REC2 = "00000002" "47756c726f74" + "00" * 8 + "000005d2" "0015" "6553f101"
REC3 = "00000003" "4c616b732066696c6574" + "00" * 4 + "00004dbc" "0005" "6553f102"
RECORDS = json.load(open(FIXTURE))["records"]


def request(letter, table, data=b"", scale=1):
    return struct.pack(">HH", 1, 0) + letter.encode() + b"\0" + struct.pack(">H", scale) + table.encode() + data


def block(number, handle, letter, flag, data):
    return struct.pack(">HH", number, handle) + letter.encode() + bytes([flag]) + data


class Jobs(unittest.TestCase):
    def start(self, *args):
        p = Peer("--inmo", "1", "--table", "PLST=" + FIXTURE, *args)
        self.addCleanup(p.close)
        return p

    def test_password_job_answers_the_identification(self):
        p = self.start("--vers", "4", "--rev", "44", "--prog", "SCALE")
        p.send(request("P", "PASSW ", ENGINE_ID + b"secret\0", scale=0))
        (ans,) = p.collect(1)
        self.assertEqual(ans[:2].hex() + ans[4:16].hex(), "0001" "7000" "0000" + b"PASSW ".hex() + "0000")
        ident = ans[16:]
        self.assertEqual(len(ident), 130)
        self.assertEqual(ident[:8].hex(), "0004002c" "6553f100")  # FLAG, VERS, REV, DATE
        self.assertEqual(ident[8:20], b"SCALE".ljust(12, b"\0"))
        self.assertIn("PASSWORD secret", p.wire())

    def test_parameter_jobs(self):
        p = self.start("--vers", "2", "--rev", "49", "--table", "PARA=" + FIXTURE)
        cases = [
            ("N", "WARE  ", b"", "n", "00000011" "00000004"),
            ("N", "UHR   ", bytes.fromhex("6553f100"), "n", ""),
            ("M", "PLST  ", b"", "m", ""),
            # Program version 249: the short descriptors of the fixture's table.
            ("N", "PARA  ", b"", "n", "".join(sym.encode().hex() + ln + typ + "0%d0100" % key for sym, ln, typ, key in
                                              [("PLNU", "0006", "06", 1), ("PLTE", "000d", "01", 0),
                                               ("GPR1", "0007", "05", 0), ("MHDT", "0003", "06", 0),
                                               ("VKDT", "0004", "03", 0)])),
        ]
        for letter, table, data, want, body in cases:
            with self.subTest(letter=letter, table=table):
                p.send(request(letter, table, data))
                (ans,) = p.collect(1)
                self.assertEqual(ans[4:6].hex(), want.encode().hex() + "00")
                self.assertEqual(ans[8:14], table.encode())
                self.assertEqual(ans[16:].hex(), body)
        self.assertIn("CLOCK 1700000000", p.wire())

    def test_send_of_one_block_of_three_records(self):
        p = self.start()
        p.send(request("S", "PLST  "))
        (ans,) = p.collect(1)
        self.assertEqual(ans[4:8].hex(), "7300" "0001")  # s, no data blocks announced, scale 1
        # Version 250: long descriptors, 26 bytes each; the first is PLNU.
        self.assertEqual(len(ans) - 16, 5 * 26)
        self.assertEqual(ans[16:42].hex(), b"PLNU".hex() + "0006" "0000000000000001" "00000000000f423f" "060101" "00")
        handle = ans[2:4]
        p.send(block(1, 0, "S", 0, b"")[:2] + handle + b"S\0" + bytes.fromhex(REC1 + REC2 + REC3))
        got = p.collect(3)
        self.assertEqual([g.hex() for g in got[:2]], ["0001" + handle.hex() + "7301"] * 2)  # dummy frames
        self.assertEqual(got[2].hex(), "0001" + handle.hex() + "7300" "0001" + b"PLST  ".hex() + "0000")
        self.assertIn("RECEIVED 3", p.wire())

    def test_send_record_by_record(self):
        p = self.start()
        p.send(request("S", "PLST  ", b"DELALL"))
        (ans,) = p.collect(1)
        self.assertEqual(ans[5], 1)  # with request data, data blocks follow
        handle = struct.unpack(">H", ans[2:4])[0]
        p.send(block(1, handle, "S", 1, bytes.fromhex(REC1)))
        p.send(block(2, handle, "S", 1, bytes.fromhex(REC2).rstrip(b"\0")))  # a single record loses its trailing zeros
        self.assertEqual(p.quiet(), [])  # nothing answers a block of one record that is not the last
        p.send(block(3, handle, "S", 0, bytes.fromhex(REC3)))
        (final,) = p.collect(1)
        self.assertEqual(final[:6].hex(), "0003%04x7300" % handle)
        self.assertIn("RECEIVED 3", p.wire())

    def test_received_records_equal_the_sent_ones_and_a_fetch_gives_them_back(self):
        d = tempfile.TemporaryDirectory()
        self.addCleanup(d.cleanup)
        out = os.path.join(d.name, "out.json")
        p = self.start("--out", out, "--block", "60")
        p.send(request("S", "PLST  "))
        handle = struct.unpack(">H", p.collect(1)[0][2:4])[0]
        mine = [dict(r, PLTE=r["PLTE"] + "!") for r in RECORDS]
        data = b""
        for r in mine:
            data += struct.pack(">i", int(r["PLNU"])) + r["PLTE"].encode().ljust(14, b"\0")
            data += struct.pack(">ihI", int(r["GPR1"]), int(r["MHDT"]), int(r["VKDT"]))
        p.send(block(1, handle, "S", 0, data))
        self.assertEqual(len(p.collect(3)), 3)
        with open(out) as f:
            self.assertEqual(json.load(f)["PLST  "], mine)
        # The fetch gives the table back: two records per block of at most 60 bytes.
        p.send(request("H", "PLST  "))
        ans, b1, b2 = p.collect(3)
        self.assertEqual(ans[4:6].hex(), "6801")
        self.assertEqual(b1[4:6].hex(), "6801")
        self.assertEqual(b2[4:6].hex(), "6800")
        self.assertEqual(b1[:2].hex() + b2[:2].hex(), "00010002")
        self.assertEqual(b1[6:] + b2[6:], data)
        ack = b2[:4] + b"H\0" + ans[6:14] + b"\0\0"
        p.send(ack)
        self.assertTrue(p.until(lambda: "H-ACK 2" in p.wire()), p.wire())

    def test_fetch_of_the_preloaded_table_in_golden_bytes(self):
        p = self.start()
        p.send(request("H", "PLST  "))
        ans, blk = p.collect(2)
        self.assertEqual(blk[4:].hex(), "6800" + REC1 + REC2 + REC3)
        self.assertIn("FETCH 3 1", p.wire())

    def test_errors(self):
        p = self.start("--max-records", "1")
        p.send(request("S", "NONE  "))
        (err,) = p.collect(1)
        self.assertEqual(err[4:6].hex(), "4500")
        self.assertEqual(err[14:17].hex(), "cb21" "03")  # 52001, level 3
        self.assertEqual(err[17:], b"unknown table")
        # The engine's own error telegram is acknowledged with e.
        p.send(block(1, 0x55, "E", 0, b"\0\1" + b"PLST  " + struct.pack(">H", 25093) + b"\4"))
        (ack,) = p.collect(1)
        self.assertEqual(ack[:6].hex(), "000100556500")
        # A table that holds one record refuses the second.
        p.send(request("S", "PLST  "))
        handle = struct.unpack(">H", p.collect(1)[0][2:4])[0]
        p.send(block(1, handle, "S", 0, bytes.fromhex(REC1 + REC2)))
        (full,) = p.collect(1)
        self.assertEqual(full[:6].hex(), "0001%04x4500" % handle)
        self.assertEqual(full[14:17].hex(), "cb52" "03")  # 52050


def unpack_rle(data):
    out, i = bytearray(), 0
    while i < len(data):
        c = data[i]
        if c & 0x80:
            out += bytes([data[i + 1]]) * (257 - c)
            i += 2
        else:
            out += data[i + 1:i + 2 + c]
            i += c + 2
    return bytes(out)


def packets(message, size, flags=1):
    """A message in packets of `size` bytes with both headers (INMO 1)."""
    d = size - 24
    count = (len(message) + d - 1) // d
    head = b"@HW\x01" + struct.pack(">HH", flags, 0) + bytes(4)
    return [head + struct.pack(">3H", k + 1, size, count) + bytes([2, sum(message) & 0xFF, 2, 0, 0, 0])
            + message[k * d:(k + 1) * d] for k in range(count)]


class Framed(unittest.TestCase):
    def test_fetch_packed_and_split_with_missing_packet_answers(self):
        p = Peer("--inmo", "1", "--table", "PLST=" + FIXTURE, "--kenn", "3", "--comp", "20", "--pack", "40",
                 "--block", "60")
        self.addCleanup(p.close)
        p.send(request("H", "PLST  "))
        messages = []
        while len(messages) < 3:
            parts = []
            while True:
                (tel,) = p.collect(1)
                self.assertEqual(tel[:4], b"@HW\x01")
                flags = struct.unpack(">H", tel[4:6])[0]
                number, size, count = struct.unpack(">3H", tel[12:18])
                if tel[20] == 3:  # one packet
                    self.assertEqual((number, count, tel[18], tel[19]), (1, 1, 1, 0xFF))
                    parts = [tel[24:]]
                    break
                self.assertEqual((tel[20], tel[18], size), (2, 2, 40))
                parts.append(tel[24:])
                if number == count:
                    self.assertEqual(sum(b"".join(parts)) & 0xFF, tel[19])
                    # Nothing more comes until the missing-packet answer.
                    self.assertEqual(p.quiet(0.3), [])
                    p.send_ui(tel[:12] + bytes.fromhex("00ff00ff00ffffff08ffffff") + b"\0\0")
                    break
            body = b"".join(parts)
            messages.append(unpack_rle(body) if flags & 2 else body)
        ans, b1, b2 = messages
        self.assertEqual(ans[4:6].hex(), "6801")
        self.assertEqual(b1[6:] + b2[6:], bytes.fromhex(REC1 + REC2 + REC3))

    def test_a_lost_packet_is_asked_for_again(self):
        p = Peer("--inmo", "1", "--table", "PLST=" + FIXTURE, "--drop-packet", "2")
        self.addCleanup(p.close)
        p.send(request("S", "PLST  "))
        handle = struct.unpack(">H", p.collect(1)[0][2:4])[0]
        tel = block(1, handle, "S", 0, bytes.fromhex(REC1 + REC2 + REC3))
        pk = packets(tel, 60)
        self.assertEqual(len(pk), 3)
        for k in pk:
            p.send(k)
        self.assertTrue(p.until(lambda: p.ui))
        self.assertEqual(p.ui[-1][12:].hex(), "00ff00ff00ffffff08ffffff" "0003" "0000" "626c" "0000")
        p.send(pk[1])
        got = p.collect(3)
        self.assertEqual(p.ui[-1][24:].hex(), "0000")
        self.assertEqual(got[2][:6].hex(), "0001%04x7300" % handle)
        self.assertIn("DROPPED 2", p.wire())


class Faults(unittest.TestCase):
    def test_lost_and_spoiled_frames_and_the_record_of_pieces(self):
        d = tempfile.TemporaryDirectory()
        self.addCleanup(d.cleanup)
        pieces = os.path.join(d.name, "pieces")
        p = Peer("--inmo", "1", "--table", "PLST=" + FIXTURE, "--corrupt-rate", "30", "--resend-after", "0.3",
                 "--pieces", pieces)
        self.addCleanup(p.close)
        p.send(request("H", "PLST  "))
        ans, blk = p.collect(2, timeout=10)
        self.assertEqual(blk[6:], bytes.fromhex(REC1 + REC2 + REC3))
        self.assertTrue(any(l.startswith("TX-BADCRC") for l in p.wire()))
        with open(pieces) as f:
            rows = [l.split() for l in f]
        self.assertEqual(rows[0][1], "-")
        self.assertTrue(all(int(r[0]) > 0 and float(r[1]) >= 0 for r in rows[1:]))

    def test_the_record_of_pieces_marks_the_rest_of_a_frame(self):
        d = tempfile.TemporaryDirectory()
        self.addCleanup(d.cleanup)
        pieces = os.path.join(d.name, "pieces")
        p = Peer("--jobs", "--pieces", pieces)
        self.addCleanup(p.close)
        whole = frame(3, 0x10, b"x" * 200)
        p.write(whole[:127])
        time.sleep(0.06)
        p.write(whole[127:])

        def rows_written():
            try:
                with open(pieces) as f:
                    rows = [l.split() for l in f]
            except FileNotFoundError:
                return None
            return rows if len(rows) >= 3 else None

        rows = p.until(rows_written)
        self.assertIsNotNone(rows)
        self.assertEqual(rows[0], ["8", "-"])  # the SABM
        self.assertEqual([r[0] for r in rows[1:3]], ["127", str(len(whole) - 127)])
        self.assertEqual(len(rows[1]), 2)
        self.assertEqual(rows[2][2], "+")
        self.assertGreaterEqual(float(rows[2][1]), 50)


if __name__ == "__main__":
    unittest.main()
