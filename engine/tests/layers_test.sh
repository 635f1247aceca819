#!/usr/bin/env bash
# The engine's folders in their order, lowest first: a folder includes only
# the folders below it. The table-file library and the run's own records are
# at the bottom, the physical line above them, then the record conversion, the
# link, the transports side by side, the reporting, the job flow, and the
# start of a run above everything it starts. The one include that runs up:
# the run state (core/qdcstate.h) holds the link records (line/qdcline_recs.h).
# The line and the transports also keep away from the run state and the job
# flow, though by the folder order alone they might reach the run state.
# Usage: layers_test.sh <engine folder> [--draw]   (--draw prints the arrows)
set -euo pipefail
engine=${1:?usage: layers_test.sh <engine folder> [--draw]}
shift
# The line and the transports see the run only through the link record: they
# include neither the run state, nor the link's set-up from it and its
# connection steps, nor the job flow.
bad=0
while IFS= read -r hit; do
  echo "$hit: a transport or the line reaches past the link record"
  bad=1
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(core/qdcstate\.h|link/qdclink\.h|link/qdciop\.h|jobs/)' \
  --include='*.h' --include='*.cpp' --exclude-dir=tests --exclude-dir=bench --exclude-dir=fuzz \
  "$engine/transport" "$engine/line" || true)
[ "$bad" -eq 0 ] || exit 1
exec "${PYTHON:-python3}" "$(dirname "$0")/../../tests/support/layers.py" "$engine" "$@" \
  --top counted \
  --allow core/qdcstate.h=line \
  qd core line conv link 'transport/tcp|transport/hdlc|transport/ftp' report jobs run
