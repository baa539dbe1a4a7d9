#!/usr/bin/env bash
# What `cmake --install` puts in place, installed into a scratch folder: the two programs,
# the companion's print helper (which the installed companion finds and runs) and the launcher, a valid desktop entry whose command is the launcher, valid AppStream
# metainfo, the icon, and manual pages that man formats without a warning.
# Usage: check_install.sh BUILD_DIR
set -euo pipefail
build="$1"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
usr="$root/usr"
id=fr.etatbudget.EtatBudget
fail() { echo "ÉCHEC : $*" >&2; exit 1; }

for f in bin/etatbudget bin/etatbudget-table bin/etatbudget-launcher \
         libexec/etatbudget/etatbudget-table-print share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/icons/hicolor/scalable/apps/etatbudget.svg \
         share/man/man1/etatbudget.1.gz share/man/man1/etatbudget-table.1.gz; do
  [[ -e "$usr/$f" ]] || fail "$f n'est pas installé"
done
for f in bin/etatbudget bin/etatbudget-table bin/etatbudget-launcher \
         libexec/etatbudget/etatbudget-table-print; do
  [[ -x "$usr/$f" ]] || fail "$f n'est pas exécutable"
done

desktop="$usr/share/applications/$id.desktop"
desktop-file-validate "$desktop" || fail "entrée de bureau invalide"
grep -qx 'Exec=etatbudget-launcher' "$desktop" || fail "l'entrée ne lance pas etatbudget-launcher"
grep -qx 'Icon=etatbudget' "$desktop" || fail "l'entrée n'a pas l'icône etatbudget"
grep -qx 'Categories=Office;Finance;' "$desktop" || fail "catégories"
grep -q '^Name=État budgétaire$' "$desktop" || fail "nom français"
appstreamcli validate --no-net "$usr/share/metainfo/$id.metainfo.xml" >/dev/null \
  || fail "métadonnées AppStream invalides"

for page in etatbudget etatbudget-table; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [[ -z "$warnings" ]] || fail "man $page : $warnings"
done
LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$usr/share/man/man1/etatbudget-table.1.gz" 2>/dev/null \
  | grep -Eq 'etatbudget-table +- +crée, +remplit' || fail "page de manuel d'etatbudget-table"

"$usr/bin/etatbudget-table" --version | grep -q '^etatbudget-table (etatbudget) ' \
  || fail "etatbudget-table --version"
"$usr/bin/etatbudget-table" sample --pdf "$root/sample.pdf" \
  || fail "etatbudget-table sample --pdf (programme d'impression installé)"
[[ "$(head -c 5 "$root/sample.pdf")" == "%PDF-" ]] || fail "sample --pdf n'a pas écrit de PDF"
echo "installation complète"
