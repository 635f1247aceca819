#!/usr/bin/env bash
# The driver's files in their floors, lowest first: a file includes only the
# files of the floors below it, never a sibling's. The shared state, the
# delivered article's elements and slots, and the small rules that need
# nothing of the driver at the bottom; the log and the rows an article makes
# in the scales' tables; the refusal words, the article store and the run
# state; the field widths, the table files, the table generation and the
# window; then what stands on them: the import, a scale's refusal in the
# delivery's words, the settings, the archive and the generation's other
# tables; the answer file; the transfer start; the run; and the transfer
# server, which ends the run. The two programs' mains stand above every
# floor.
# Usage: layers_test.sh <driver folder> [--draw]   (--draw prints the arrows)
set -euo pipefail
driver=${1:?usage: layers_test.sh <driver folder> [--draw]}
shift
exec "${PYTHON:-python3}" "$(dirname "$0")/../../tests/support/layers.py" "$driver" --files "$@" \
  --top main --top korcom_import \
  'state|elements|decimals|textlength|machineform|lineorigins|peerowner|statusmessages' \
  'log|tablerows' \
  'refusalwords|database|runstate' \
  'tablewidths|tablefiles|generation|frmmain' \
  'import|scalerefusal|settings|archive|declaration|labeller|xmloutput' \
  answerfile \
  transferstart \
  run \
  server
