#!/usr/bin/env bash
# Runs the demonstration on an already built tree (build/).
set -euo pipefail
cd "$(dirname "$0")/.."
echo "Nothing to demonstrate yet."
