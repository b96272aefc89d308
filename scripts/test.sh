#!/bin/sh
# Installs what is needed, builds, and runs every test (Debian 12, as root).
# Tests that open sockets run inside a private network namespace that has only loopback.
# Every stage runs even when an earlier one failed (a stage that needs a failed one is skipped);
# the output ends with one line per stage, and the exit status is 1 when any stage did not pass.
set -u
cd "$(dirname "$0")/.."

# The compiler cache keys on paths relative to the clone, so a fresh clone reuses earlier builds.
CCACHE_BASEDIR=$(pwd)
CCACHE_NOHASHDIR=true
export CCACHE_BASEDIR CCACHE_NOHASHDIR

summary=""
failed=0
started_all=$(date +%s)

# stage NAME COMMAND...: runs COMMAND, records whether it passed and how long it took.
stage() {
  name=$1
  shift
  echo "=== $name"
  started=$(date +%s)
  if "$@"; then
    outcome=passed
  else
    outcome=FAILED
    failed=1
  fi
  elapsed=$(($(date +%s) - started))
  summary="$summary$(printf '%-10s %-7s %3dm%02ds' "$name" "$outcome" $((elapsed / 60)) $((elapsed % 60)))
"
  [ "$outcome" = passed ]
}

skip() {
  summary="$summary$(printf '%-10s %-7s (%s)' "$1" skipped "$2")
"
  failed=1
}

build() {
  cmake -S . -B build -G Ninja -DTESSIVAL_BUILD_TESTS=ON -DTESSIVAL_BUILD_BENCH=ON \
    -DTESSIVAL_WERROR=ON >/dev/null && cmake --build build
}

unit_and_network_tests() {
  unshare --net sh -c 'ip link set lo up && ctest --test-dir build --output-on-failure -j2'
}

if stage deps ./scripts/install-deps.sh --test; then
  stage format ./scripts/check-format.sh
  if stage build build; then
    stage tests unit_and_network_tests
  else
    skip tests "the build failed"
  fi
  stage tsan ./scripts/tsan.sh
  stage fuzz ./scripts/fuzz.sh "${TESSIVAL_FUZZ_SECONDS:-20}"
else
  skip build "dependencies missing"
fi

total=$(($(date +%s) - started_all))
echo
echo "=== summary"
printf '%s' "$summary"
printf '%-10s %-7s %3dm%02ds\n' all "$([ $failed = 0 ] && echo passed || echo FAILED)" \
  $((total / 60)) $((total % 60))
exit $failed
