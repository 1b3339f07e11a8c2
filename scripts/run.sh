#!/usr/bin/env bash
# Sets up, builds and starts Bellwarden from this checkout. The build folder
# is configured on the first run only; later runs build what changed. When
# the clock service is not installed, it is built as a Debian package and
# installed (scripts/setup-service.sh); --no-service skips that. Only the
# program and what its package holds are built, not the tests. With the
# package in, the installed /usr/bin/bellwarden is started, so the logon
# entry a save writes names that one and not this checkout.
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
program=./build/bin/bellwarden
if [ "$service" -eq 1 ]; then
    step "Building bellwarden and its clock service (the tests are built by scripts/test.sh)"
    # What the package holds: the program (with its translations), the
    # service, and the icons, manual pages and documents it installs.
    cmake --build build --target bellwarden bellwarden-privd bw_desktop_files
    ./scripts/setup-service.sh "$PWD/build"
    if [ -x /usr/bin/bellwarden ]; then
        program=/usr/bin/bellwarden
        # The package's copy is stripped, so its bytes never equal the
        # build's; the linker's build ID, which stripping keeps, tells
        # whether they are the same build.
        build_id() { readelf -n "$1" 2>/dev/null | sed -n 's/^ *Build ID: *//p'; }
        [ -n "$(build_id ./build/bin/bellwarden)" ] &&
            [ "$(build_id "$program")" = "$(build_id ./build/bin/bellwarden)" ] ||
            echo "Note: $program is the package installed earlier, not this build;" \
                "remove it (sudo apt remove bellwarden) and run this again to install this one."
    fi
else
    step "Building bellwarden (without the clock service: --no-service)"
    cmake --build build --target bellwarden
fi
step "Starting $program: look for the alarm clock in the notification area (tray)"
exec "$program" "${args[@]+"${args[@]}"}"
