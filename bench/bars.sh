#!/bin/sh
# The state's and the history's goals in one run, each against its baseline measured in the
# same run: the check with history kept against the C epoll client, the database's size, the
# million-entry folder (load, save, memory, options, import), the reading commands leaving the
# folder untouched, and the tree's format. On demand; it asserts no times. Run as root (the
# check runs in a network namespace of its own with only loopback).
set -eu
cd "$(dirname "$0")/.."
build=${BUILD:-build}
cmake -S . -B "$build" -G Ninja -DTESSIVAL_BUILD_TESTS=ON -DTESSIVAL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target tessival-bench-history-check tessival-bench-history-epoll \
  tessival-bench-state tessival-cli cli_tests
echo "== the check of 100,000 refused entries with history kept"
unshare --net sh -c "ip link set lo up && '$build/bench/history/tessival-bench-history-check'"
echo "== a data folder of 1,000,000 entries"
"$build/bench/tessival-bench-state" --repeat "${REPEAT:-5}"
echo "== reading commands leave every file of the folder untouched"
ctest --test-dir "$build" -R 'ReadingCommands' --output-on-failure | grep -E 'tests passed|tests failed|Failed'
echo "== the tree's format"
./scripts/check-format.sh && echo "clang-format: the tree conforms"
