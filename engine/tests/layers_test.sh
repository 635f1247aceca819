#!/usr/bin/env bash
# The engine's folders in their order, lowest first: a folder includes only
# the folders below it. The table-file library and the run's own records are
# at the bottom, the physical line above them, then the record conversion, the
# link, the transports side by side, the reporting, the job flow, and the
# start of a run above everything it starts. The one include that runs up:
# the run state (core/qdcstate.h) holds the link records (line/qdcline_recs.h).
# Usage: layers_test.sh <engine folder> [--draw]   (--draw prints the arrows)
set -euo pipefail
engine=${1:?usage: layers_test.sh <engine folder> [--draw]}
shift
exec "${PYTHON:-python3}" "$(dirname "$0")/../../tests/support/layers.py" "$engine" "$@" \
  --top counted \
  --allow core/qdcstate.h=line \
  qd core line conv link 'transport/tcp|transport/hdlc|transport/ftp' report jobs run
