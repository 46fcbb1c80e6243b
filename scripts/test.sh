#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test through CTest (offscreen; the serial tests use pseudo-terminals).
# JOBS sets the build's parallelism (all cores by default): JOBS=2 scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DQM560_SANITIZE=ON
cmake --build build-test -j"${JOBS:-$(nproc)}"
cd build-test
QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure
