#!/usr/bin/env bash
# Regenerates the word-processor documents of the corpus from their HTML
# sources with LibreOffice Writer, and LibreOffice's own text of each.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/..
tmp=$(mktemp -d)
for html in "$here"/lo_*.html; do
  base=$(basename "$html" .html)
  soffice --headless -env:UserInstallation=file://$tmp/profile --convert-to "rtf:Rich Text Format" --outdir "$tmp" "$html" >/dev/null
  cp "$tmp/$base.rtf" "$out/$base.rtf"
done
# Documents of the demo materials, as LibreOffice writes them back.
demo=$here/../../../../demo/documents
for doc in p20-0 intro-wordpad; do
  mkdir -p "$tmp/rt"
  soffice --headless -env:UserInstallation=file://$tmp/profile --convert-to "rtf:Rich Text Format" --outdir "$tmp/rt" "$demo/$doc.rtf" >/dev/null
  cp "$tmp/rt/$doc.rtf" "$out/lo_roundtrip_$doc.rtf"
done
rm -rf "$tmp"
