#!/usr/bin/env bash
# The window's English translation covers every text of the layouts and the
# window's code: lupdate run afresh over a copy of the .ts finds nothing new
# to translate and nothing gone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/translations/korvi_en.ts" "$work/korvi_en.ts"
"$root/scripts/update-translations" "$work/korvi_en.ts" 2>/dev/null
status=0
if grep -q 'type="unfinished"' "$work/korvi_en.ts"; then
  echo "texts without their English (run scripts/update-translations and translate them):"
  grep -B1 'type="unfinished"' "$work/korvi_en.ts" | grep '<source>' || true
  status=1
fi
if ! cmp -s "$root/translations/korvi_en.ts" "$work/korvi_en.ts"; then
  echo "translations/korvi_en.ts is not up to date with the window's texts:"
  diff -u "$root/translations/korvi_en.ts" "$work/korvi_en.ts" | head -40 || true
  status=1
fi
exit $status
