#!/usr/bin/env bash
# Runs the demonstration on an already built tree (build/, or the folder named
# by KORVELL_BUILD): one whole delivery from the store system to two simulated
# scales, in a temporary drive root, removed at the end unless KEEP=1.
#
#   1. korsetup installs a program folder with two scales, 127.0.0.2 and
#      127.0.0.3 (device folders with zq_transfer, qdcwin, qd_zap, zqascii);
#   2. two simulated scales (tools/scalesim) listen there on port 1025;
#   3. korcom runs on a generated delivery file of five articles: it imports
#      them, writes the tables, starts one zq_transfer per scale, and writes
#      the answer file when both have reported;
#   4. the answer file and what each scale received are shown.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=${KORVELL_BUILD:-build}
python=/usr/bin/python3
for p in driver/korcom tools/korsetup/korsetup tools/gendelivery/gendelivery transfer/zq_transfer \
         tools/zqascii/zqascii zaptool/qd_zap engine/qdcwin; do
  if [ ! -x "$build/$p" ]; then
    echo "$p is not built: run 'bash scripts/build.sh release' first" >&2
    exit 1
  fi
done

# A short root: the engine takes the error file's path in at most 65
# characters, and the folders below the root take 52 of them.
export KORVELL_ROOT=$(mktemp -d /tmp/kvXXXXXX)
sims=()
cleanup() {
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  if [ "${KEEP:-0}" = 1 ]; then
    echo "KEEP=1: the demo's folder stays at $KORVELL_ROOT (program folder $KORVELL_ROOT/C/Programfiler/Korvell/KorApp)"
  else
    rm -rf "$KORVELL_ROOT"
  fi
}
trap cleanup EXIT
# The driver's and the transfer programs' fixed waits (5 s before connecting,
# 1 + 1 + 5 s at the end) are shortened for the demonstration.
export QT_QPA_PLATFORM=offscreen KORCOM_WAIT_FACTOR=0.2 KORVELL_ZQ_START_WAIT=1
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$KORVELL_ROOT/run}
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
port=$("$python" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

echo "== 1. Installing a program folder below $KORVELL_ROOT"
"$build/tools/korsetup/korsetup" --programs "$build" --programs tools/zqascii/install --programs transfer \
  --device "Vekt 1|127.0.0.2|ZQ" --device "Vekt 2|127.0.0.3|ZQ" --set "serverport=$port"
folder="$KORVELL_ROOT/C/Programfiler/Korvell/KorApp"
echo

echo "== 2. Two simulated scales on 127.0.0.2:1025 and 127.0.0.3:1025"
for n in 2 3; do
  "$python" tools/scalesim/scalesim.py --host "127.0.0.$n" --port 1025 \
    --table PLST=tools/zqascii/sim/PLST.json --table ATST=tools/zqascii/sim/ATST.json \
    --table DEVT=tools/zqascii/sim/DEVT.json --prog 100200V2.50 \
    --out "$KORVELL_ROOT/received_$n.json" > "$KORVELL_ROOT/sim_$n.out" 2>&1 &
  sims+=($!)
done
for n in 2 3; do
  for _ in $(seq 100); do grep -q '^PORT' "$KORVELL_ROOT/sim_$n.out" 2>/dev/null && break; sleep 0.05; done
  if ! grep -q '^PORT' "$KORVELL_ROOT/sim_$n.out"; then
    echo "the simulated scale on 127.0.0.$n did not start:" >&2
    cat "$KORVELL_ROOT/sim_$n.out" >&2
    exit 1
  fi
done
echo "listening"
echo

input="$KORVELL_ROOT/ordre_20240101_120000.xml"
echo "== 3. korcom on a delivery of 5 articles: $input"
"$build/tools/gendelivery/gendelivery" 5 "$input" --id DOC-4711
set +e
"$folder/korcom" "$input"
rc=$?
set -e
echo "korcom exit code: $rc"
echo

answer="$KORVELL_ROOT/C/VEKT/KORVELL/SVAR_0240101_120000.xml"
echo "== 4. The answer file $answer"
cat "$answer"
echo
echo
echo "input file still in place: $([ -e "$input" ] && echo yes || echo no);" \
  "archived: $(ls "$folder/XML_utlegg")"
echo
for n in 2 3; do
  echo "== What the scale on 127.0.0.$n received"
  "$python" - "$KORVELL_ROOT/received_$n.json" <<'PY'
import json, sys
got = json.load(open(sys.argv[1], encoding="utf-8"))
plst = got.get("PLST  ", [])
atst = got.get("ATST  ", [])
print("PLST: %d records" % len(plst))
for r in plst:
    print("  PLU %-6s price %8.2f  excl. %8.2f  label %s"
          % (r.get("PNUM"), int(r.get("GPR1", "0")) / 100.0, int(r.get("EXPR", "0")) / 100.0,
             r.get("PLTE", "").replace("<LF>", " / ")))
print("ATST: %d text records, e.g." % len(atst))
for r in atst[:2]:
    print("  %s: %s" % (r.get("TNUM"), r.get("TEXT", "")[:90]))
PY
  echo
done
exit "$rc"
