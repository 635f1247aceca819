#!/usr/bin/env bash
# The system's main job on a built-in default, on a fresh machine: installs what
# is missing, builds, and runs the demonstration in a temporary root folder
# (with --scales: only its two simulated scales, see scripts/demo-run.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release
exec bash scripts/demo-run.sh "$@"
