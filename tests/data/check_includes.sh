#!/usr/bin/env bash
# The data library's two floors: the table file format (src/data/paradox) knows nothing of
# data sets, field objects, the statement query or SQLite; of the floor above it includes only
# the data layer's error type. Nothing in src/data includes the report engine, the preview or
# the app. (The link graph keeps the libraries apart; this keeps the folders of one apart.)
# Usage: check_includes.sh SOURCE_DIR
set -euo pipefail
cd "$1/src/data"
status=0
while IFS= read -r line; do
  echo "ÉCHEC : $line" >&2
  status=1
done < <(grep -Hn '#include' paradox/* |
           grep -E '#include ("data/|<sqlite3)' |
           grep -vE '"data/(paradox/[a-z_]+|data_error|system_error)\.h"' || true)
while IFS= read -r line; do
  echo "ÉCHEC : $line" >&2
  status=1
done < <(grep -rHn -E '#include "(reports|preview|app|tools)/' . || true)
[ "$status" -eq 0 ] && echo "src/data/paradox n'inclut que lui-même et data_error.h, system_error.h"
exit "$status"
