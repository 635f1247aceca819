#!/usr/bin/env python3
"""The folder order of a source tree, checked on its quoted includes.

Usage: layers.py ROOT [--files] [--allow FILE=FOLDER]... [--top FOLDER]... [--draw] LEVEL...

Each LEVEL names the folders of one layer, lowest first; folders of one layer
are siblings, joined by "|". A file may include headers of its own folder and
of the folders of lower layers, never of a higher layer or of a sibling.
With --files the layers are made of the files of ROOT itself instead, each
named without its extension (a header and its source are one): a flat
folder's floors.
--allow lets one file include the headers of one folder above it. --top names
folders that stand above every layer (programs beside the tree's tests).
Files under tests/, bench/ and fuzz/ folders check the layers and are above
them all. An include is resolved as a path from ROOT, then beside the file,
then, for a bare name, as the one header of that name in the tree; anything
else lies outside the tree.

--draw prints the arrows between folders (with how many includes each
carries), whether or not they are in order; without it only the includes out
of order are printed. The exit status is 1 when any include is out of order,
2 on a usage error (a folder with sources that no layer names).
"""
import argparse
import os
import re
import sys
from collections import Counter, defaultdict

CHECKS = {"tests", "bench", "fuzz"}
SOURCE = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("root")
    ap.add_argument("--allow", action="append", default=[])
    ap.add_argument("--top", action="append", default=[])
    ap.add_argument("--draw", action="store_true")
    ap.add_argument("--files", action="store_true")
    ap.add_argument("levels", nargs="+")
    a = ap.parse_args()
    root = os.path.realpath(a.root)

    level_of = {}
    for i, level in enumerate(a.levels):
        for folder in level.split("|"):
            level_of[folder.strip("/")] = i
    top = {f.strip("/") for f in a.top}
    allowed = defaultdict(set)
    for item in a.allow:
        file, _, folder = item.partition("=")
        allowed[file].add(folder.strip("/"))

    def folder_of(rel):
        """The named folder holding `rel` (the longest that matches), or with
        --files the file's own name."""
        if a.files:
            return os.path.splitext(rel)[0] if "/" not in rel else None
        parts = rel.split("/")[:-1]
        for n in range(len(parts), 0, -1):
            name = "/".join(parts[:n])
            if name in level_of or name in top:
                return name
        return None

    # The tree's sources outside the checks, by path and by bare name.
    sources, by_name = [], defaultdict(list)
    unplaced = set()
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if d not in CHECKS and not d.startswith("."))
        rel_dir = os.path.relpath(dirpath, root)
        for name in sorted(filenames):
            if not name.endswith(SOURCE):
                continue
            rel = name if rel_dir == "." else f"{rel_dir}/{name}"
            by_name[name].append(rel)
            if rel_dir == "." and not a.files:
                continue  # the program's main and the like, above every layer
            folder = folder_of(rel)
            if folder is None or (a.files and folder not in level_of and folder not in top):
                unplaced.add(rel if a.files else rel_dir)
            elif folder in level_of:
                sources.append((rel, folder))
    if unplaced:
        for d in sorted(unplaced):
            print(f"{d}{'' if a.files else '/ holds sources but'} stands in no layer", file=sys.stderr)
        return 2

    def resolve(rel, inc):
        if os.path.isfile(os.path.join(root, inc)):
            return os.path.normpath(inc)
        beside = os.path.normpath(os.path.join(os.path.dirname(rel), inc))
        if not beside.startswith("..") and os.path.isfile(os.path.join(root, beside)):
            return beside
        if "/" not in inc and len(by_name.get(inc, [])) == 1:
            return by_name[inc][0]
        return None

    mark = "" if a.files else "/"  # after a folder's name
    arrows, back_up, excused = Counter(), Counter(), Counter()
    bad = []
    for rel, folder in sources:
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for lineno, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = resolve(rel, m.group(1))
                if target is None:
                    continue
                to = folder_of(target)
                if to is None or to == folder:
                    continue
                arrows[(folder, to)] += 1
                if to not in top and level_of[to] < level_of[folder]:
                    continue
                if to in allowed.get(rel, ()):
                    excused[(folder, to)] += 1
                else:
                    back_up[(folder, to)] += 1
                    where = "a sibling of" if level_of.get(to) == level_of[folder] else "above"
                    bad.append(f"{rel}:{lineno} includes {m.group(1)}: {to}{mark} stands {where} {folder}{mark}")

    if a.draw:
        def order(pair):
            return (-level_of[pair[0]], pair[0], level_of.get(pair[1], len(a.levels)), pair[1])

        for pair in sorted(arrows, key=order):
            note = ""
            if back_up[pair]:
                note = "   BACK UP"
            elif excused[pair]:
                files = sorted(r for r, f in sources if f == pair[0] and pair[1] in allowed.get(r, ()))
                note = f"   (allowed: {', '.join(files)})"
            print(f"{pair[0]}{mark} -> {pair[1]}{mark}  [{arrows[pair]}]{note}")
    for b in bad:
        print(b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
