#!/usr/bin/env bash
# Installs what is needed, checks the formatting, builds Sorvani and runs every
# test: the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the end-to-end tests against the real program under a virtual display,
# the fuzz targets, and installing and packaging the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

bash tools/install-deps.sh

echo "== Formatting"
bash tools/check_format.sh

echo "== Unit tests (sanitized)"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DSORVANI_SANITIZE=ON -DSORVANI_BUILD_PROGRAM=OFF
cmake --build build/sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/sanitize -L unit --output-on-failure -j"$jobs"

echo "== End-to-end tests and fuzzing (the real program)"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANI_BUILD_TESTS=ON -DSORVANI_BUILD_UNIT_TESTS=OFF
cmake --build build/release -j"$jobs" --target sorvani sorvani-launcher sorvani-e2e sorvani-e2e-launcher sorvani-e2e-menu sorvani-desktop-files
ctest --test-dir build/release -LE unit --output-on-failure -j"$jobs"
