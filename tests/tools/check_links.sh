#!/usr/bin/env bash
# The shared libraries a program needs, as its dynamic section lists them: the companion
# paints pages with Qt Gui and needs neither Qt Widgets nor Qt PrintSupport.
# Usage: check_links.sh PROGRAM
set -euo pipefail
needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
fail() { echo "ÉCHEC : $*" >&2; echo "$needed" >&2; exit 1; }
grep -q '^libQt6Gui\.' <<<"$needed" || fail "$1 ne dépend pas de Qt Gui (lecture de readelf ?)"
if grep -E '^libQt6(Widgets|PrintSupport)\.' <<<"$needed"; then
  fail "$1 dépend de Qt Widgets ou de Qt PrintSupport"
fi
echo "$1 : $(tr '\n' ' ' <<<"$needed")"
