#!/bin/sh
# Fails when a C or C++ file of the repository differs from what clang-format makes of it,
# and names the files; `clang-format -i FILE` mends one.
set -eu
cd "$(dirname "$0")/.."
unformatted=""
for file in $(git ls-files '*.c' '*.cpp' '*.h'); do
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted="$unformatted $file"
done
if [ -n "$unformatted" ]; then
  echo "not formatted (clang-format -i):$unformatted" >&2
  exit 1
fi
echo "format: $(git ls-files '*.c' '*.cpp' '*.h' | wc -l) files conform"
