#!/usr/bin/env bash
# Builds everything and runs every test, the PostgreSQL ones against a private cluster that
# lives only as long as this command.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREGISTRON_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)"
eval "$(./scripts/pg-cluster.sh start)"
trap 'rc=$?; "$root/scripts/pg-cluster.sh" stop "$REGISTRON_PG_CLUSTER"; exit $rc' EXIT
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
