#!/usr/bin/env bash
# Reads many damaged copies of the legacy test tables (truncated, bits flipped) through the
# legacy import and fails on the first crash, hang or wrong outcome.
#   scripts/fuzz-paradox.sh [CASES_PER_SEED] [SEEDS]     (defaults: 20000 cases, 5 seeds)
set -euo pipefail
cd "$(dirname "$0")/.."
cases="${1:-20000}"
seeds="${2:-5}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j6 --target tst_paradox
for ((s = 1; s <= seeds; s++)); do
  seed=$((s * 7919))
  echo "seed $seed: $cases damaged copies"
  # a hang shows as the timeout; a crash as a signal
  REGISTRON_FUZZ_CASES="$cases" REGISTRON_FUZZ_SEED="$seed" QT_QPA_PLATFORM=offscreen \
    timeout 1800 build/tests/tst_paradox survivesDamagedFiles
done
