"""The framed channel as the scale keeps it: the "@HW" header, run-length
packing, and messages split into packets with missing-packet answers.

Written from the wire description of the header, the packet header and the
packing format. Numbers in both headers travel in the scale's byte order
(big-endian with INMO 1); the check word and the single bytes as they are.
"""

import struct

MISSING = 25196      # flag: the packet has not come
MISMATCH = 25194     # flag: the packet does not belong to the message
MAX_PACKETS = 100


def rle_pack(data, capacity):
    """Packs `data`; None when the packed form would not stay at least one
    byte below `capacity` (the sender then sends the data unpacked)."""
    out = bytearray()
    lit = bytearray()
    i, n = 0, len(data)

    def flush():
        nonlocal lit
        if lit:
            if len(out) + len(lit) + 2 >= capacity:
                return False
            out.append(len(lit) - 1)
            out.extend(lit)
            lit = bytearray()
        return True

    while i < n:
        run = 0
        while run < 127 and i + run + 2 < n and data[i + run] == data[i + run + 1] == data[i + run + 2] \
                and data[i + run] == data[i]:
            run += 1
        if run:
            if not flush() or len(out) + 2 >= capacity:
                return None
            out.append((-(run + 1)) & 0xFF)
            out.append(data[i])
            i += run + 2
            continue
        lit.append(data[i])
        i += 1
        if len(lit) == 126 and not flush():
            return None
    if not flush():
        return None
    return bytes(out)


def rle_unpack(data, limit=1900):
    """Unpacks a packed stream; ValueError when it ends inside an item or
    grows beyond `limit`."""
    out = bytearray()
    i = 0
    while i < len(data):
        c = data[i]
        if c >= 0x80:
            if i + 1 >= len(data):
                raise ValueError("packed stream ends inside a run")
            out.extend(bytes([data[i + 1]]) * (1 - (c - 256)))
            i += 2
        else:
            if i + 1 + c + 1 > len(data):
                raise ValueError("packed stream ends inside literals")
            out.extend(data[i + 1:i + 2 + c])
            i += c + 2
        if len(out) > limit:
            raise ValueError("unpacked data longer than %d bytes" % limit)
    return bytes(out)


class Channel:
    """One end of the framed channel. `kenn`, `comp` and `pack` are the
    device file's packing mode, packing threshold and packet size; they only
    shape what this end sends. Whatever arrives is understood in any form."""

    def __init__(self, inmo=0, kenn=0, comp=0, pack=0, log=lambda text: None):
        self.o = ">" if inmo else "<"
        self.kenn, self.comp, self.pack = kenn, comp, pack
        self.log = log
        self.collect = None      # (key, {number: data}) of a message in packets
        self.sent = None         # the packets of our last split message, for repetitions

    # ---- headers
    def hw(self, flags):
        return b"@HW\x01" + struct.pack(self.o + "HH", flags, 0) + b"\0\0\0\0"

    def packet_head(self, number, size, count, mode, total, kind):
        return struct.pack(self.o + "HHH", number, size, count) + bytes([mode, total, kind, 0, 0, 0])

    # ---- sending
    def wrap(self, msg):
        """The telegrams that carry `msg` on the line, and whether the last
        of them waits for a missing-packet answer."""
        data, flags = msg, 0
        if self.kenn & 2 and len(msg) > self.comp:
            packed = rle_pack(msg, len(msg))
            if packed is not None:
                data, flags = packed, 2
        if self.kenn & 1 and self.pack > 24 and len(data) > self.pack:
            d = self.pack - 24
            count = (len(data) + d - 1) // d
            if count <= MAX_PACKETS:
                total = sum(data) & 0xFF
                hw = self.hw(flags | 1)
                self.sent = [hw + self.packet_head(k + 1, self.pack, count, 2, total, 2) + data[k * d:(k + 1) * d]
                             for k in range(count)]
                return list(self.sent), True
            self.log("TOO-MANY-PACKETS %d" % count)
        if flags:
            return [self.hw(flags) + self.packet_head(1, self.pack, 1, 1, 0xFF, 3) + data], False
        return [msg], False

    def repeat(self, answer):
        """The packets a missing-packet answer asks for again (an empty list
        when the message arrived, or the receiver gave up)."""
        if self.sent is None or len(answer) < 26:
            return []
        body = answer[24:]
        # The 16-bit values of the answer come low byte first from some
        # senders and high byte first from others: take the order in which
        # the count fits the telegram.
        for order in ("<", ">"):
            n = struct.unpack(order + "H", body[:2])[0]
            if n <= MAX_PACKETS and 2 + 2 * n <= len(body):
                break
        else:
            self.log("BAD-ANSWER %s" % answer.hex())
            return []
        flags = struct.unpack(order + "%dH" % n, body[2:2 + 2 * n])
        if n == 0 or (n == 1 and flags[0] == MISSING and len(self.sent) > 1):
            self.sent = None
            return []
        return [self.sent[k] for k, f in enumerate(flags) if f and k < len(self.sent)]

    # ---- receiving
    def receive(self, tel):
        """(message or None, missing-packet answer or None) for one telegram."""
        if tel[:3] != b"@HW":
            return tel, None
        if len(tel) < 24 or tel[3] != 1 or tel[8:12] != b"\0\0\0\0":
            self.log("BAD-HW %s" % tel[:24].hex())
            return None, None
        flags = struct.unpack(self.o + "H", tel[4:6])[0]
        number, size, count = struct.unpack(self.o + "HHH", tel[12:18])
        total, kind = tel[19], tel[20]
        data = tel[24:]
        if kind == 3:
            return self.unpack(flags, data), None
        if kind != 2 or not 1 <= count <= MAX_PACKETS or not 1 <= number <= count or size <= 24:
            self.log("BAD-PACKET %s" % tel[:24].hex())
            return None, None
        key = (size, count, total)
        if self.collect is None or self.collect[0] != key:
            self.collect = (key, {})
        parts = self.collect[1]
        parts[number] = data
        if len(parts) < count:
            if number == count:  # the last came, some did not: ask for them
                return None, self.answer(tel, [0 if k in parts else MISSING for k in range(1, count + 1)])
            return None, None
        self.collect = None
        whole = b"".join(parts[k] for k in range(1, count + 1))
        if sum(whole) & 0xFF != total:
            self.log("BAD-SUM %02x %02x" % (sum(whole) & 0xFF, total))
            return None, self.answer(tel, [MISSING] * count)
        return self.unpack(flags, whole), self.answer(tel, [])

    def unpack(self, flags, data):
        if not flags & 2:
            return data
        try:
            return rle_unpack(data)
        except ValueError as e:
            self.log("BAD-PACKING %s" % e)
            return None

    def answer(self, tel, flags):
        """The missing-packet answer: the "@HW" header received, a packet
        header of type 8, then n and n flags, first byte high."""
        head = tel[:12] + struct.pack(self.o + "HHH", 0xFF, 0xFF, 0xFF) + bytes([0xFF, 0xFF, 8, 0xFF, 0xFF, 0xFF])
        return head + struct.pack(">%dH" % (len(flags) + 1), len(flags), *flags)


def is_missing_answer(tel):
    return len(tel) >= 26 and tel[:3] == b"@HW" and tel[20] == 8
