#!/usr/bin/env bash
# Sets up, builds and starts Bellwarden from this checkout. The build folder
# is configured on the first run only; later runs build what changed. When
# the clock service is not installed, it is built as a Debian package and
# installed (scripts/setup-service.sh); --no-service skips that.
set -euo pipefail
cd "$(dirname "$0")/.."
step() { printf '\n==> %s\n' "$*"; }

service=1
args=()
for a in "$@"; do
    if [ "$a" = --no-service ]; then service=0; else args+=("$a"); fi
done

step "Checking what building needs (installs only what is missing)"
./scripts/deps.sh
if [ ! -f build/CMakeCache.txt ]; then
    step "Configuring the build folder (first run only)"
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
if [ "$service" -eq 1 ]; then
    step "Building bellwarden and its clock service"
    cmake --build build
    ./scripts/setup-service.sh "$PWD/build"
else
    step "Building bellwarden (without the clock service: --no-service)"
    cmake --build build --target bellwarden
fi
step "Starting bellwarden: look for the alarm clock in the notification area (tray)"
exec ./build/bin/bellwarden "${args[@]+"${args[@]}"}"
