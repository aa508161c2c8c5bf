#!/usr/bin/env bash
# Installs what is missing, builds Movarin with its tests and runs them twice:
# once in an ordinary build and once under AddressSanitizer and
# UndefinedBehaviorSanitizer, so that memory faults fail the run. The ordinary
# build is also packaged as a .deb whose contents are checked.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOVARIN_BUILD_TESTS=ON -DMOVARIN_BUILD_BENCH=ON
cmake --build build -j"$jobs"
ctest --test-dir build --no-tests=error --output-on-failure -j"$jobs"
bash scripts/check-package.sh build

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMOVARIN_BUILD_TESTS=ON -DMOVARIN_SANITIZE=ON
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp" \
    ctest --test-dir build-asan --no-tests=error --output-on-failure -j"$jobs"
