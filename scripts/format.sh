#!/usr/bin/env bash
# Formats the library's sources with .clang-format (Debian's clang-format).
#   scripts/format.sh           rewrites every file that is not formatted
#   scripts/format.sh --check   changes nothing; prints the diff and fails
#                               when a file is not formatted
set -euo pipefail
cd "$(dirname "$0")/.."

mode=apply
case "${1:-}" in
  "") ;;
  --check) mode=check ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

bash scripts/deps.sh

mapfile -t files < <(find base common ykbus bus_msg_helper database ykbus_helper_export \
                       -type f \( -name '*.h' -o -name '*.cc' \) | sort)

if [ "$mode" = apply ]; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi

unformatted=0
for f in "${files[@]}"; do
  if ! clang-format --style=file "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" -; then
    unformatted=$((unformatted + 1))
  fi
done
if [ "$unformatted" -gt 0 ]; then
  echo "$unformatted file(s) not formatted; run scripts/format.sh" >&2
  exit 1
fi
echo "all ${#files[@]} files formatted"
