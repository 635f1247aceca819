#!/usr/bin/env bash
# Runs the demonstration on an already built tree (build/): a PLST table file
# is written, listed, and emptied with qd_zap, in a temporary root folder.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
python=/usr/bin/python3
qdfile="$repo/tools/qdfile/qdfile.py"
zap="$repo/build/zaptool/qd_zap"
if [ ! -x "$zap" ]; then
  echo "qd_zap is not built: run 'bash scripts/build.sh release' first" >&2
  exit 1
fi

export KORVELL_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/korvell-demo-XXXXXX")
trap 'rm -rf "$KORVELL_ROOT"' EXIT
device="$KORVELL_ROOT/C/Programfiler/Korvell/KorApp/ENHET_01"
mkdir -p "$device"
cd "$device"

echo "== Device folder: $device"
echo
echo "== 1. Writing PLST.QD (a 1346-byte header and 5 article records)"
"$python" "$qdfile" plst 5 PLST.QD --form 1346
echo "PLST.QD: $(stat -c %s PLST.QD) bytes"
echo
echo "== 2. Listing PLST.QD"
"$python" - "$qdfile" PLST.QD <<'PY'
import importlib.util, sys
spec = importlib.util.spec_from_file_location("qdfile", sys.argv[1])
qdfile = importlib.util.module_from_spec(spec)
spec.loader.exec_module(qdfile)
table = qdfile.read_table(open(sys.argv[2], "rb").read())
head = table["head"]
print("table %s, header %d bytes, program %s %d.%d, %d fields, %d records"
      % (head["name"], table["header_size"], head["prog"], head["vers"], head["rev"],
         len(table["fields"]), table["blkanz"]))
print("fields: " + " ".join("%s(%s %d)" % (f["symbol"], f["type_name"], f["length"]) for f in table["fields"]))
for number, record in enumerate(table["records"], 1):
    v = record["values"]
    print("  %d: PLU %-6s %-14s price %8.2f  %s" % (number, v["PLNU"], v["ARNA"], v["GRPR"] / 100.0, v["ETXT"]))
PY
echo
echo "== 3. Emptying PLST.QD with qd_zap"
set +e
"$zap" PLST.QD
rc=$?
set -e
echo "qd_zap exit code: $rc"
echo "PLST.QD: $(stat -c %s PLST.QD) bytes, record count $("$python" "$qdfile" dump --header-only PLST.QD | "$python" -c 'import json,sys; print(json.load(sys.stdin)["blkanz"])')"
ls PLST.### >/dev/null 2>&1 && echo "index file left behind!" || echo "no index file left"
echo
echo "== 4. qd_zap without argument, and on a missing table"
set +e
"$zap"; echo "exit code: $?"
"$zap" missing.QD; echo "exit code: $?"
set -e
exit "$rc"
