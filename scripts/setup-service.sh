#!/usr/bin/env bash
# The clock service set-up that scripts/run.sh does before starting the
# program: when bellwarden-privd is not installed, builds the Debian package
# from the build folder and installs it with the system's package tool, so
# the program can listen on port 13 and set the clock as an ordinary user.
#
#   setup-service.sh BUILD-DIR
#
# BW_SETUP_ROOT (default /) is the root the package goes into and where the
# script looks for an installed service; a test names a private root there
# and runs this inside its own namespace. As root no sudo is asked for.
set -euo pipefail
build=${1:?usage: setup-service.sh BUILD-DIR}
root=${BW_SETUP_ROOT:-/}
root=${root%/}
say() { printf '\n==> %s\n' "$*"; }

activation=$root/usr/share/dbus-1/system-services/org.bellwarden.Privileged1.service
if [ -f "$activation" ] && [ -x "$root/usr/libexec/bellwarden-privd" ]; then
    say "The clock service (bellwarden-privd) is installed already"
    exit 0
fi

say "Building the Debian package (the clock service comes with it)"
# Into a folder emptied first: what is installed is the one package this
# build made, never an older one (or one put there) beside it.
out=$build/package
rm -rf "$out"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
debs=("$out"/bellwarden_*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ] || [ -L "${debs[0]}" ]; then
    echo "setup-service.sh: cpack did not make exactly one package in $out" >&2
    exit 1
fi
deb=${debs[0]}

cat <<TEXT

Bellwarden needs rights an ordinary user does not have to listen on port 13
and to set the clock. A small system service, bellwarden-privd, does these
two things for it, and polkit decides who may ask (by default the user
sitting at this computer). Installing $(basename "$deb")
puts the service, its bus and polkit files and the program under /usr.
Nothing gets file capabilities or set-user-id. Skip this with --no-service.
TEXT

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
if [ -z "$root" ]; then
    say "Installing $(basename "$deb") with apt (asks for your password once)"
    "${sudo[@]}" apt-get install -y --no-install-recommends "$deb"
else
    # A private root (tests): the same package through dpkg, with its
    # maintainer scripts run for that root (they know DPKG_ROOT). Its
    # dependencies are this system's, which the root does not hold.
    say "Installing $(basename "$deb") into $root with dpkg"
    admin=$root/var/lib/dpkg
    mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" "$root/var/log"
    [ -e "$admin/status" ] || : >"$admin/status"
    dpkg --root="$root" --force-script-chrootless --force-depends -i "$deb"
fi
say "The clock service is installed: the system bus starts it when the program asks"
