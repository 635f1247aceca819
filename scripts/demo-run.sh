#!/usr/bin/env bash
# Runs the demonstration on an already built tree (build/, or the folder named
# by KORVELL_BUILD): one whole delivery from the store system to two simulated
# scales, in a temporary drive root, removed at the end unless KEEP=1.
#
#   1. korsetup installs a program folder with two scales, 127.0.0.2 and
#      127.0.0.3 (device folders with zq_transfer, qdcwin, qd_zap, zqascii),
#      and one price labeller, 127.0.0.4, served by the stand-in pv_transfer;
#   2. two simulated scales (tools/scalesim) listen there on port 1025;
#   3. korcom runs on a generated delivery file of five articles: it imports
#      them, writes the tables, starts one zq_transfer per scale, and writes
#      the answer file when both have reported;
#   4. the answer file (with the labeller's machine) and what each scale
#      received are shown.
#
# With --scales it only starts the two simulated scales, each holding every
# table the system sends (the transfer's PLST, ATST and DEVT, and the tables
# of korapp's sends: display, storage texts, top/bottom, keyboard, label
# layouts), and keeps them listening until Ctrl-C; then it shows what each
# received. A korapp installation with a scale at 127.0.0.2 or 127.0.0.3
# sends to them (see the README's first start).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=${KORVELL_BUILD:-build}
python=/usr/bin/python3
mode=${1:-}
if [ -n "$mode" ] && [ "$mode" != --scales ]; then
  echo "usage: $0 [--scales]" >&2
  exit 2
fi
for p in driver/korcom tools/korsetup/korsetup tools/gendelivery/gendelivery transfer/zq_transfer \
         tools/zqascii/zqascii zaptool/qd_zap engine/qdcwin; do
  if [ -n "$mode" ]; then break; fi
  if [ ! -x "$build/$p" ]; then
    echo "$p is not built: run 'bash scripts/build.sh release' first" >&2
    exit 1
  fi
done

export KORVELL_ROOT=$(mktemp -d /tmp/kvXXXXXX)
sims=()
cleanup() {
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  if [ "${KEEP:-0}" = 1 ] && [ -n "$mode" ]; then
    # The scales alone: no program folder, only what they received.
    echo "KEEP=1: the scales' folder stays at $KORVELL_ROOT (received_2.json, received_3.json)"
  elif [ "${KEEP:-0}" = 1 ]; then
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

# Two simulated scales on 127.0.0.2:1025 and 127.0.0.3:1025, each holding
# every table: the layouts of korapp's sends from tools/scalesim/fixtures,
# then the transfer's own PLST, ATST and DEVT, which replace those of the
# same name.
start_scales() {
  local tables=() f n
  for f in tools/scalesim/fixtures/*.json tools/zqascii/sim/*.json; do
    tables+=(--table "$(basename "$f" .json)=$f")
  done
  for n in 2 3; do
    "$python" tools/scalesim/scalesim.py --host "127.0.0.$n" --port 1025 "${tables[@]}" --prog 100200V2.50 \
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
}

if [ "$mode" = --scales ]; then
  start_scales
  echo "Two simulated scales listen on 127.0.0.2:1025 and 127.0.0.3:1025 and hold every table."
  echo "Give korapp a scale at one of these addresses (type ZQ) and use its sends; Ctrl-C ends them."
  trap 'stopped=1' INT TERM
  stopped=0
  while [ "$stopped" = 0 ]; do sleep 1 || true; done
  trap - INT TERM
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  sims=()
  for n in 2 3; do
    echo "== What the scale on 127.0.0.$n received (tables and records)"
    "$python" -c 'import json, sys
try:
    got = json.load(open(sys.argv[1], encoding="utf-8"))
except OSError:
    got = {}
for table, records in sorted(got.items()):
    print("  %s: %d" % (table.strip(), len(records)))
if not got:
    print("  nothing")' "$KORVELL_ROOT/received_$n.json"
  done
  exit 0
fi

echo "== 1. Installing a program folder below $KORVELL_ROOT"
"$build/tools/korsetup/korsetup" --programs "$build" --programs tools/zqascii/install --programs transfer \
  --programs tools/standins --device "Vekt 1|127.0.0.2|ZQ" --device "Vekt 2|127.0.0.3|ZQ" \
  --device "Prismerker|127.0.0.4|PV" --set "serverport=$port"
folder="$KORVELL_ROOT/C/Programfiler/Korvell/KorApp"
echo

echo "== 2. Two simulated scales on 127.0.0.2:1025 and 127.0.0.3:1025"
start_scales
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
