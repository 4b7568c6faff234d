#!/usr/bin/env bash
# Writes LibreOffice's plain text of every corpus document beside it as
# NAME.lo.txt (UTF-8): the reference the corpus test compares our text with.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/..
tmp=$(mktemp -d)
for rtf in "$out"/*.rtf; do
  base=$(basename "$rtf" .rtf)
  soffice --headless -env:UserInstallation=file://$tmp/profile \
    --convert-to "txt:Text (encoded):UTF8" --outdir "$tmp" "$rtf" >/dev/null 2>&1
  cp "$tmp/$base.txt" "$out/$base.lo.txt"
done
rm -rf "$tmp"
