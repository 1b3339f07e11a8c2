#!/usr/bin/env bash
# Sets up, builds and starts Bellwarden from this checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target bellwarden
exec ./build/bin/bellwarden "$@"
