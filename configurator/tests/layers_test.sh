#!/usr/bin/env bash
# korapp's folders in their order, lowest first: a folder includes only the
# folders below it. The PDF writer, the pictures and the program's state and
# seams at the bottom, the shared dialogs above them, the windows side by
# side, the keyboard editor (which hooks its action into the device window) above
# them, and the program's start-up above everything it starts.
# Usage: layers_test.sh <configurator folder> [--draw]   (--draw prints the arrows)
set -euo pipefail
configurator=${1:?usage: layers_test.sh <configurator folder> [--draw]}
shift
exec "${PYTHON:-python3}" "$(dirname "$0")/../../tests/support/layers.py" "$configurator" "$@" \
  'pdf|artwork|core' app 'devices|texts' keyboard program
