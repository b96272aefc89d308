#!/bin/sh
# Builds the tests of the core (its list store and file writer use threads), of the check,
# download and scan runs and of serving with ThreadSanitizer and
# runs them inside a private network namespace that has only loopback. Fails on any test failure
# or data race.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build-tsan -G Ninja -DTESSIVAL_TSAN=ON -DTESSIVAL_BUILD_TESTS=ON \
  -DTESSIVAL_BUILD_DESKTOP=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets="tests/core/core_tests tests/check/check_tests tests/check/check_probe_tests tests/download/download_run_test
  tests/scan/scan_run_test tests/serve/serve_net_test tests/history/history_run_tests"
# shellcheck disable=SC2086
cmake --build build-tsan --target $(for t in $targets; do basename "$t"; done)
# The shadow memory of the sanitizer makes a peak-memory check meaningless there.
filter="-FetchPageTest.StalledAndEndlessPagesFail"
export TSAN_OPTIONS="halt_on_error=1 exitcode=66"
for t in $targets; do
  echo "== ThreadSanitizer: $(basename "$t")"
  (cd "build-tsan/$(dirname "$t")" &&
    unshare --net sh -c "ip link set lo up && ./$(basename "$t") --gtest_filter=$filter --gtest_brief=1")
done
