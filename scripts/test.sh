#!/bin/sh
# Installs what is needed, builds, and runs every test (Debian 12, as root).
# Tests that open sockets run inside a private network namespace that has only loopback.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --test
cmake -S . -B build -G Ninja -DTESSIVAL_BUILD_TESTS=ON -DTESSIVAL_BUILD_BENCH=ON >/dev/null
cmake --build build
unshare --net sh -c 'ip link set lo up && ctest --test-dir build --output-on-failure -j2'
./scripts/tsan.sh
./scripts/fuzz.sh "${TESSIVAL_FUZZ_SECONDS:-20}"
