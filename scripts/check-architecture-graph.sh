#!/usr/bin/env bash
# The Mermaid graph of docs/ARCHITECTURE.md against the link lines CMake
# holds: every arrow between two of our targets drawn there must be a link,
# and every link between two of them must be drawn. External nodes (written
# id([label])) are left out.
#   scripts/check-architecture-graph.sh BUILD_DIR [SOURCE_DIR]
set -euo pipefail
build=$1
root=${2:-$(dirname "$0")/..}
drawn=$(awk '
    /^```mermaid/ { in_graph = 1; next }
    /^```/ { in_graph = 0 }
    !in_graph || /^graph/ { next }
    { lines[++n] = $0
      # definitions: id[label] names one of our targets (its label starts with the target name)
      rest = $0
      while (match(rest, /[A-Za-z0-9_]+\[[^](][^]]*\]/)) {
          def = substr(rest, RSTART, RLENGTH); rest = substr(rest, RSTART + RLENGTH)
          id = def; sub(/\[.*/, "", id)
          label = def; sub(/^[^\[]*\[/, "", label); sub(/\]$/, "", label); sub(/ .*/, "", label)
          target[id] = label
      } }
    END {
      for (i = 1; i <= n; i++) {
          if (split(lines[i], sides, "-->") != 2) continue
          from = sides[1]; gsub(/^[ \t]+/, "", from); sub(/[[( \t].*$/, "", from)
          m = split(sides[2], tos, "&")
          for (j = 1; j <= m; j++) {
              to = tos[j]; gsub(/^[ \t]+/, "", to); sub(/[[( \t].*$/, "", to)
              if ((from in target) && (to in target)) print target[from] " -> " target[to]
          }
      } }' "$root/docs/ARCHITECTURE.md" | sort -u)
linked=$(sort -u "$build/module-graph.txt")
if [ "$drawn" != "$linked" ]; then
    echo "docs/ARCHITECTURE.md's graph and CMake's link lines differ (< drawn only, > linked only):" >&2
    diff <(echo "$drawn") <(echo "$linked") | grep '^[<>]' >&2 || true
    exit 1
fi
echo "architecture graph: $(echo "$linked" | wc -l) links, as drawn"
