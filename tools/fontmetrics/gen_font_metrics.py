#!/usr/bin/env python3
"""Generates the PDF writer's built-in width tables, once, from Debian's font packages.

    gen_font_metrics.py [OUTPUT.cpp]      (default: configurator/pdf/font_metrics_data.cpp)

Sources (Debian packages, read only here, never at run time):
  fonts-liberation 1.07   Liberation Sans / Serif, metric-compatible with Arial and
                          Times New Roman. Version 1.07 on purpose: Liberation 2.x
                          widens code 183 (middle dot) to 333.
  fonts-urw-base35        StandardSymbolsPS.afm, the widths of the Symbol font at the
                          codes of its built-in encoding.

The widths are advance widths in thousandths of an em, for the Windows-1252 codes
32 to 255 (Symbol: 30 to 255), rounded to the nearest whole number. Codes that
Windows-1252 leaves undefined get the family's fixed width. Plain Python: a small
TrueType reader (cmap format 4, hhea, hmtx) is all that is needed.
"""
import os
import struct
import sys

LIBERATION = "/usr/share/fonts/truetype/liberation"
URW = "/usr/share/fonts/type1/urw-base35"

# Codes that Windows-1252 does not define (127 is DEL, a control code).
UNDEFINED = {127, 129, 141, 143, 144, 157}


def read_ttf_widths(path):
    """Returns (unitsPerEm, {unicode: advance}) for the BMP characters of a TrueType font."""
    with open(path, "rb") as f:
        data = f.read()
    num_tables = struct.unpack_from(">H", data, 4)[0]
    tables = {}
    for i in range(num_tables):
        tag, _checksum, offset, length = struct.unpack_from(">4sIII", data, 12 + 16 * i)
        tables[tag.decode("latin-1")] = (offset, length)
    head = tables["head"][0]
    units_per_em = struct.unpack_from(">H", data, head + 18)[0]
    hhea = tables["hhea"][0]
    num_hmetrics = struct.unpack_from(">H", data, hhea + 34)[0]
    hmtx = tables["hmtx"][0]
    advances = [struct.unpack_from(">H", data, hmtx + 4 * i)[0] for i in range(num_hmetrics)]

    cmap = tables["cmap"][0]
    num_sub = struct.unpack_from(">H", data, cmap + 2)[0]
    sub_offset = None
    for i in range(num_sub):
        platform, encoding, offset = struct.unpack_from(">HHI", data, cmap + 4 + 8 * i)
        if platform == 3 and encoding == 1:
            sub_offset = cmap + offset
    if sub_offset is None:
        raise SystemExit(f"{path}: no Windows Unicode cmap")
    fmt = struct.unpack_from(">H", data, sub_offset)[0]
    if fmt != 4:
        raise SystemExit(f"{path}: cmap format {fmt}, expected 4")
    seg_x2 = struct.unpack_from(">H", data, sub_offset + 6)[0]
    segs = seg_x2 // 2
    ends = struct.unpack_from(f">{segs}H", data, sub_offset + 14)
    starts = struct.unpack_from(f">{segs}H", data, sub_offset + 16 + seg_x2)
    deltas = struct.unpack_from(f">{segs}h", data, sub_offset + 16 + 2 * seg_x2)
    range_pos = sub_offset + 16 + 3 * seg_x2
    range_offsets = struct.unpack_from(f">{segs}H", data, range_pos)

    def glyph_of(cp):
        for s in range(segs):
            if starts[s] <= cp <= ends[s]:
                if range_offsets[s] == 0:
                    return (cp + deltas[s]) & 0xFFFF
                addr = range_pos + 2 * s + range_offsets[s] + 2 * (cp - starts[s])
                g = struct.unpack_from(">H", data, addr)[0]
                return (g + deltas[s]) & 0xFFFF if g else 0
        return 0

    def advance(cp):
        g = glyph_of(cp)
        return advances[min(g, num_hmetrics - 1)]

    return units_per_em, advance


def scaled(value, units_per_em):
    # Nearest whole number, halves upwards (exact halves do not occur in these fonts).
    return (value * 1000 * 2 + units_per_em) // (2 * units_per_em)


def winansi_widths(ttf, undefined_width):
    units_per_em, advance = read_ttf_widths(os.path.join(LIBERATION, ttf))
    widths = []
    for code in range(32, 256):
        if code in UNDEFINED:
            widths.append(undefined_width)
            continue
        cp = ord(bytes([code]).decode("cp1252"))
        widths.append(scaled(advance(cp), units_per_em))
    return widths


def symbol_widths():
    by_code = {}
    with open(os.path.join(URW, "StandardSymbolsPS.afm"), encoding="latin-1") as f:
        for line in f:
            if not line.startswith("C "):
                continue
            fields = dict(
                part.strip().split(" ", 1) for part in line.strip().rstrip(";").split(";") if part.strip()
            )
            code = int(fields["C"])
            if code >= 0:
                by_code[code] = int(fields["WX"])
    widths = []
    for code in range(30, 256):
        # Codes the Symbol encoding leaves undefined; the URW file's Euro at 160 is not
        # part of the Symbol font's built-in encoding.
        if code < 32 or 127 <= code <= 160 or code in (240, 255):
            widths.append(600)
        else:
            widths.append(by_code[code])
    return widths


def c_array(name, values):
    lines = [f"const std::int16_t {name}[{len(values)}] = {{"]
    for i in range(0, len(values), 16):
        lines.append("    " + ", ".join(str(v) for v in values[i:i + 16]) + ",")
    lines.append("};")
    return "\n".join(lines)


def main():
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "configurator", "pdf", "font_metrics_data.cpp")
    tables = [
        ("kArialRegular", winansi_widths("LiberationSans-Regular.ttf", 750)),
        ("kArialBold", winansi_widths("LiberationSans-Bold.ttf", 750)),
        ("kTimesRegular", winansi_widths("LiberationSerif-Regular.ttf", 778)),
        ("kTimesBold", winansi_widths("LiberationSerif-Bold.ttf", 778)),
        ("kTimesItalic", winansi_widths("LiberationSerif-Italic.ttf", 778)),
        ("kTimesBoldItalic", winansi_widths("LiberationSerif-BoldItalic.ttf", 778)),
        ("kSymbol", symbol_widths()),
    ]
    # The italic styles of Arial share the upright widths; check that the fonts agree.
    for upright, italic in (("LiberationSans-Regular.ttf", "LiberationSans-Italic.ttf"),
                            ("LiberationSans-Bold.ttf", "LiberationSans-BoldItalic.ttf")):
        if winansi_widths(upright, 750) != winansi_widths(italic, 750):
            raise SystemExit(f"{italic} differs from {upright}")
    mono = {w for f in ("Regular", "Bold", "Italic", "BoldItalic")
            for w in winansi_widths(f"LiberationMono-{f}.ttf", 600)}
    if mono != {600}:
        raise SystemExit("Liberation Mono is not 600 throughout")

    text = [
        "// Generated by tools/fontmetrics/gen_font_metrics.py from fonts-liberation 1.07 and",
        "// fonts-urw-base35. Do not edit; run the script again instead.",
        "//",
        "// Advance widths in thousandths of an em, in code order: Windows-1252 codes 32 to 255",
        "// (224 values), Symbol codes 30 to 255 (226 values).",
        "#include \"font_metrics_data.h\"",
        "",
        "// clang-format off",
        "namespace korvell::pdf::metrics {",
        "",
    ]
    for name, values in tables:
        text.append(c_array(name, values))
        text.append("")
    text.append("}  // namespace korvell::pdf::metrics")
    text.append("// clang-format on")
    with open(out, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(text) + "\n")


if __name__ == "__main__":
    main()
