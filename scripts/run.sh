#!/usr/bin/env bash
# Sets up, builds and starts Bellwarden from this checkout. The build folder
# is configured on the first run only; later runs build what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
step() { printf '\n==> %s\n' "$*"; }

step "Checking what building needs (installs only what is missing)"
./scripts/deps.sh
if [ ! -f build/CMakeCache.txt ]; then
    step "Configuring the build folder (first run only)"
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
step "Building bellwarden"
cmake --build build --target bellwarden
step "Starting bellwarden: look for the alarm clock in the notification area (tray)"
exec ./build/bin/bellwarden "$@"
