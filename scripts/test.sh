#!/usr/bin/env bash
# Installs what is missing, builds Movarin with its tests and runs them twice:
# once in an ordinary build and once under AddressSanitizer and
# UndefinedBehaviorSanitizer, so that memory faults fail the run. The ordinary
# build is also packaged as a .deb whose contents are checked, and its compile
# commands drive clang-tidy (.clang-tidy) over every source of src/: a finding
# fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOVARIN_BUILD_TESTS=ON -DMOVARIN_BUILD_BENCH=ON
cmake --build build -j"$jobs"
ctest --test-dir build --no-tests=error --output-on-failure -j"$jobs"
bash scripts/check-package.sh build

# run-clang-tidy exits non-zero on a finding (.clang-tidy makes every warning an
# error); its output is shown only then.
if ! run-clang-tidy -p build -j"$jobs" -quiet "$PWD/src/.*\.cpp$" > build/clang-tidy.log 2>&1; then
    sed 's/\x1b\[[0-9;]*m//g' build/clang-tidy.log | grep -v '^clang-tidy-\|warnings generated\.$'
    echo "clang-tidy found problems (above)" >&2
    exit 1
fi

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMOVARIN_BUILD_TESTS=ON -DMOVARIN_SANITIZE=ON
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp" \
    ctest --test-dir build-asan --no-tests=error --output-on-failure -j"$jobs"
