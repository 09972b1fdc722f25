#!/usr/bin/env bash
# Builds the program and starts it on its default database, which is made with demo data on
# the first start.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target registron registron-db
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
config_home="${XDG_CONFIG_HOME:-$HOME/.config}"
if [ ! -f "$config_home/registron/aliases.ini" ] && [ ! -f "$data_home/registron/Doc/registron.sqlite" ]; then
  ./build/bin/registron-db demo "$data_home/registron/Doc"
fi
exec ./build/bin/registron "$@"
