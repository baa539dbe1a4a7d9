#!/usr/bin/env bash
# The shared libraries the companion and its print helper need, as their dynamic sections list
# them: the companion starts without Qt Gui; the helper paints pages with Qt Gui and needs
# neither Qt Widgets nor Qt PrintSupport.
# Usage: check_links.sh COMPANION PRINT_HELPER
set -euo pipefail
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
fail() { echo "ÉCHEC : $*" >&2; exit 1; }
companion=$(needed "$1")
helper=$(needed "$2")
grep -q '^libQt6Core\.' <<<"$companion" || fail "$1 ne dépend pas de Qt Core (lecture de readelf ?)"
if grep -E '^libQt6(Gui|Widgets|PrintSupport)\.' <<<"$companion"; then
  fail "$1 dépend de Qt Gui, Qt Widgets ou Qt PrintSupport"
fi
grep -q '^libQt6Gui\.' <<<"$helper" || fail "$2 ne dépend pas de Qt Gui (lecture de readelf ?)"
if grep -E '^libQt6(Widgets|PrintSupport)\.' <<<"$helper"; then
  fail "$2 dépend de Qt Widgets ou de Qt PrintSupport"
fi
echo "$1 : $(tr '\n' ' ' <<<"$companion")"
echo "$2 : $(tr '\n' ' ' <<<"$helper")"
