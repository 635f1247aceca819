#!/usr/bin/env bash
# The line and the transports sit below the job flow and the run: no file
# under engine/line/ or engine/transport/ includes a header of the job flow
# (engine/jobs/) or of the run state (the state object, run control).
# Usage: layers_test.sh <engine folder>
set -euo pipefail
engine=${1:?usage: layers_test.sh <engine folder>}
cd "$engine"

forbidden=(core/qdcstate.h core/qdcman.h)
for h in jobs/*.h; do forbidden+=("$h"); done

bad=0
while IFS= read -r -d '' file; do
  while IFS= read -r line; do
    inc=${line#*\"}
    inc=${inc%%\"*}
    for f in "${forbidden[@]}"; do
      # Any spelling of the path: by its name alone, by its layer, or relative.
      if [[ $inc == "$f" || $inc == "${f##*/}" || $inc == */"$f" || $inc == */"${f##*/}" ]]; then
        echo "$file includes $inc: the job flow or the run state"
        bad=1
      fi
    done
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find line transport -type f \( -name '*.h' -o -name '*.cpp' \) -print0 2>/dev/null)
exit $bad
