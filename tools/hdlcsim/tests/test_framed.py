"""The framed channel's pieces against byte layouts written out by hand."""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import framed  # noqa: E402


class Packing(unittest.TestCase):
    def test_golden_streams_and_their_way_back(self):
        for data, packed in [(b"abc", "02616263"), (b"A" * 5, "fc41"), (b"aaab", "fe610062"),
                             (b"A" * 130, "80410041"), (b"xy" + b"\0" * 40 + b"z", "017879d900007a")]:
            with self.subTest(data=data[:8]):
                self.assertEqual(framed.rle_pack(data, 1000).hex(), packed)
                self.assertEqual(framed.rle_unpack(bytes.fromhex(packed)), data)

    def test_literals_go_in_items_of_at_most_126(self):
        data = bytes(range(200))
        packed = framed.rle_pack(data, 1000)
        self.assertEqual(packed[0], 125)
        self.assertEqual(packed[127], 200 - 126 - 1)
        self.assertEqual(framed.rle_unpack(packed), data)

    def test_data_that_does_not_get_shorter_is_refused(self):
        self.assertIsNone(framed.rle_pack(bytes(range(100)), 100))
        self.assertIsNotNone(framed.rle_pack(b"A" * 100, 100))

    def test_a_stream_ending_inside_an_item_is_an_error(self):
        for bad in ("fe", "0361", "7f"):
            with self.subTest(bad=bad):
                with self.assertRaises(ValueError):
                    framed.rle_unpack(bytes.fromhex(bad))
        with self.assertRaises(ValueError):
            framed.rle_unpack(bytes.fromhex("8041") * 20, limit=1900)


class Channel(unittest.TestCase):
    def test_plain_below_the_threshold_packed_and_split_above(self):
        ch = framed.Channel(inmo=1, kenn=3, comp=100, pack=64)
        self.assertEqual(ch.wrap(b"A" * 64), ([b"A" * 64], False))
        tels, wait = ch.wrap(b"B" * 101)
        self.assertFalse(wait)
        # "@HW", version 1, flags 0x0002 high byte first, reserved word, check word;
        # packet 1 of 1, size 64, mode 1, sum 0xFF, type 3.
        self.assertEqual(tels[0].hex(), "4048570100020000" "00000000" "000100400001" "01ff03000000" "9c42")
        msg = bytes((i * 7) % 251 for i in range(100))
        tels, wait = ch.wrap(msg)
        self.assertTrue(wait)
        self.assertEqual(len(tels), 3)  # 40 data bytes per packet
        self.assertEqual(tels[0][:24].hex(), "4048570100010000" "00000000" "000100400003" "02%02x02000000" % (sum(msg) & 0xFF))
        self.assertEqual([len(t) for t in tels], [64, 64, 44])
        self.assertEqual(b"".join(t[24:] for t in tels), msg)

    def test_low_byte_first_without_inmo(self):
        tels, _ = framed.Channel(inmo=0, kenn=1, pack=64).wrap(bytes(range(70)))
        self.assertEqual(tels[1][:24].hex(), "4048570101000000" "00000000" "020040000200" "02%02x02000000" % (sum(range(70)) & 0xFF))

    def test_a_packet_size_of_24_or_less_never_splits(self):
        for size in (0, 10, 24):
            self.assertEqual(framed.Channel(kenn=1, pack=size).wrap(b"x" * 300), ([b"x" * 300], False))

    def test_packets_out_of_order_and_the_missing_packet_answer(self):
        sender = framed.Channel(inmo=1, kenn=1, pack=34)
        msg = b"0123456789abcdefghijklmnopqrstuvwxy"
        p1, p2, p3, p4 = sender.wrap(msg)[0]
        rx = framed.Channel(inmo=1)
        self.assertEqual(rx.receive(p3), (None, None))
        self.assertEqual(rx.receive(p1), (None, None))
        got, answer = rx.receive(p4)  # the last came while 2 did not
        self.assertIsNone(got)
        self.assertEqual(answer[12:].hex(), "00ff00ff00ff" "ffff08ffffff" "0004" "0000" "626c" "0000" "0000")
        self.assertEqual(sender.repeat(answer), [p2])
        got, answer = rx.receive(p2)
        self.assertEqual(got, msg)
        self.assertEqual(answer[24:].hex(), "0000")
        self.assertEqual(sender.repeat(answer), [])

    def test_a_low_byte_first_answer_is_understood_too(self):
        sender = framed.Channel(kenn=1, pack=34)
        tels, _ = sender.wrap(bytes(35))
        answer = tels[0][:12] + bytes(12) + struct.pack("<3H", 2, 0, 25196)
        self.assertEqual(sender.repeat(answer), [tels[1]])

    def test_hostile_headers_are_refused(self):
        rx = framed.Channel(inmo=0)
        head = b"@HW\x01\x01\x00\x00\x00\x00\x00\x00\x00"
        for what, pkt in [("count 0", struct.pack("<3H", 1, 64, 0)), ("count 101", struct.pack("<3H", 1, 64, 101)),
                          ("number 0", struct.pack("<3H", 0, 64, 2)), ("number past count", struct.pack("<3H", 3, 64, 2)),
                          ("size 24", struct.pack("<3H", 1, 24, 2))]:
            with self.subTest(what):
                self.assertEqual(rx.receive(head + pkt + b"\x02\x00\x02\x00\x00\x00" + b"x"), (None, None))
        self.assertEqual(rx.receive(b"@HW\x02" + bytes(30)), (None, None))          # version
        self.assertEqual(rx.receive(b"@HW\x01" + bytes(4) + b"\x01" + bytes(30)), (None, None))  # check word
        self.assertEqual(rx.receive(b"plain telegram"), (b"plain telegram", None))


if __name__ == "__main__":
    unittest.main()
