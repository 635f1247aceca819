#!/usr/bin/env bash
# The job flow, the reports and the link ask the transport table what a
# transport does, never how its records travel: outside the transports the
# record form is read only by switches over it (the send, the time-outs, the
# conversion form) and by the tables themselves. The modem dialogue is the
# job flow's own, and the line and the link compare no device kind: each
# transport's table says which line each MOST gives it. Nor do the line and
# the link declare a field or hook of one transport: a transport keeps its
# own in its session, or in its settings record (qdc_trconf). And every
# transport is in the registry that chooses one.
# Usage: transport_facts_test.sh <engine folder>
set -euo pipefail
engine=${1:?usage: transport_facts_test.sh <engine folder>}
cd "$engine"

bad=0
while IFS= read -r hit; do
  text=${hit#*:*:}
  text=${text#"${text%%[![:space:]]*}"}
  case $text in
    "switch ("*form") {" | "case qdc_recform::"* | ".form = qdc_recform::"*) ;;
    *)
      echo "asks the record form: $hit"
      bad=1
      ;;
  esac
done < <(grep -rnE '\.form ?(==|!=)|qdc_recform::|\bframed\b|\bblocks\(\)' jobs report link || true)

# Spelled in two pieces, so that this file does not name it itself.
modem=qdc_line_"modem"
while IFS= read -r file; do
  echo "names the job flow's modem: $file"
  bad=1
done < <(grep -rl "$modem" . | grep -v '^\./jobs/' || true)

while IFS= read -r hit; do
  echo "compares a device kind: $hit"
  bad=1
done < <(grep -rnE '\bprot\b ?(==|!=)|_prot ?(==|!=)' line link || true)
# Outside comments, the line's and the link's headers name a transport only
# in the declarations of the transports' tables (and in the line's close).
while IFS= read -r hit; do
  code=${hit#*:*:}
  code=${code%%//*}
  case $code in
    *"extern const qdc_transport qdc_"*"_transport;"* | *"void endehdlc("*) ;;
    *[Tt][Cc][Pp]* | *[Ff][Tt][Pp]* | *[Hh][Dd][Ll][Cc]*)
      echo "declares what one transport keeps: $hit"
      bad=1
      ;;
  esac
done < <(grep -Hn "" line/*.h link/*.h)

# The line's hook record serves every transport: no hook is named after one
# (the HDLC/A link's telegram steps go by the edv_ prefix).
while IFS= read -r hit; do
  echo "a line hook named after one transport: $hit"
  bad=1
done < <(awk '/^struct qdc_linkhooks \{/ { inside = 1 } inside { sub(/\/\/.*/, ""); print FILENAME ":" FNR ":" $0 }
              inside && /^\};/ { inside = 0 }' line/*.h |
  grep -iE '\b(edv|tcp|ftp|hdlc)_?[A-Za-z0-9_]*[[:space:]]*(;|=)' || true)

# Every transport the interface declares is in the registry once: a table
# left out is never chosen, and one listed twice hides a mistake.
registry=$(grep -E '^constexpr const qdc_transport\* kTransports\[\] =' link/transport.cpp || true)
if [ -z "$registry" ]; then
  echo "link/transport.cpp: no registry kTransports[] found"
  bad=1
fi
declared=$(grep -oE '^extern const qdc_transport qdc_[a-z0-9_]+_transport;' link/transport.h |
  sed -E 's/.* (qdc_[a-z0-9_]+_transport);/\1/' || true)
if [ -z "$declared" ]; then
  echo "link/transport.h declares no transport"
  bad=1
fi
for table in $declared; do
  count=$({ grep -oE "&$table\b" <<<"$registry" || true; } | wc -l)
  if [ "$count" -ne 1 ]; then
    echo "$table is in the registry $count times, not once"
    bad=1
  fi
done
listed=$(grep -oE '&qdc_[a-z0-9_]+_transport\b' <<<"$registry" | sed 's/^&//' | sort -u || true)
for table in $listed; do
  grep -qx "$table" <<<"$declared" || {
    echo "$table is in the registry but link/transport.h does not declare it"
    bad=1
  }
done
exit $bad
