#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 20).
# Fails when any target finds a crash or a broken check; the input that shows it is kept in
# build-fuzz/findings/<target>/ (and named in the output) to replay with: TARGET FILE.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-20}
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTESSIVAL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j2
failed=""
for target in build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="build-fuzz/corpus/$name"
  findings="build-fuzz/findings/$name"
  log="build-fuzz/findings/$name.log"
  mkdir -p "$corpus" "$findings"
  dict=""
  [ -f "fuzz/$name.dict" ] && dict="-dict=fuzz/$name.dict"
  echo "== $name for ${seconds}s"
  if "$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
      -print_final_stats=0 -artifact_prefix="$findings/" $dict "$corpus" "fuzz/seeds/$name" >"$log" 2>&1; then
    tail -n 1 "$log"
  else
    tail -n 40 "$log"
    failed="$failed $name"
  fi
done
if [ -n "$failed" ]; then
  echo "fuzzing found faults in:$failed" >&2
  exit 1
fi
