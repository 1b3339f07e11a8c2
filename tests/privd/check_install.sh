#!/usr/bin/env bash
# Installs the build into a DESTDIR and checks what lands there: the service
# and the files that let the system bus, polkit and systemd find it, and no
# file that carries capabilities.
#   check_install.sh <build dir>
set -euo pipefail
build=$1
dest=$(mktemp -d /tmp/bw-install.XXXXXX)
trap 'rm -rf "$dest"' EXIT
# The configured prefix: the activation file and the unit name the binary by
# its full path there.
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
root=$dest$prefix
# An old install's capability helper where it used to go: the install
# removes it and says so.
mkdir -p "$root/lib/bellwarden"
printf 'old helper' > "$root/lib/bellwarden/bellwarden-helper"
installed=$(DESTDIR=$dest cmake --install "$build")
fail=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi; }
check "the install removes an old capability helper" "[ ! -e '$root/lib/bellwarden/bellwarden-helper' ]"
check "the install says it removed it" "grep -q 'Removed the old capability helper' <<<\"\$installed\""

libexec=$(sed -n 's/^CMAKE_INSTALL_LIBEXECDIR:PATH=//p' "$build/CMakeCache.txt")
service=$root/share/dbus-1/system-services/org.bellwarden.Privileged1.service
unit=$root/lib/systemd/system/bellwarden-privd.service
check "the service binary" "[ -x '$root/${libexec:-libexec}/bellwarden-privd' ]"
check "the activation file" "[ -f '$service' ]"
check "the activation file names the installed binary" \
  "grep -qx 'Exec=$prefix/${libexec:-libexec}/bellwarden-privd' '$service'"
check "the activation file names the unit" "grep -qx 'SystemdService=bellwarden-privd.service' '$service'"
check "the bus policy" "[ -f '$root/share/dbus-1/system.d/org.bellwarden.Privileged1.conf' ]"
check "the polkit policy" "[ -f '$root/share/polkit-1/actions/org.bellwarden.policy' ]"
check "the systemd unit" "[ -f '$unit' ]"
check "the unit starts the installed binary" "grep -qx 'ExecStart=$prefix/${libexec:-libexec}/bellwarden-privd' '$unit'"
check "the unit keeps only the two rights" "grep -qx 'CapabilityBoundingSet=CAP_SYS_TIME CAP_NET_BIND_SERVICE' '$unit'"
check "the unit does not forbid setting the clock" "! grep -q '^ProtectClock=yes' '$unit'"
check "the unit allows only the clock calls the service makes" \
  "grep -q '^SystemCallFilter=.*clock_settime' '$unit' && ! grep -q '^SystemCallFilter=.*@clock' '$unit'"
check "the unit gives the service its state folder" "grep -qx 'StateDirectory=bellwarden-privd' '$unit'"
check "the unit runs the service as its own user" "grep -qx 'User=bellwarden-privd' '$unit'"
check "the unit hands it the two rights as ambient ones" \
  "grep -qx 'AmbientCapabilities=CAP_SYS_TIME CAP_NET_BIND_SERVICE' '$unit'"
check "the bus lets that user, and no other, own the name" \
  "grep -q '<policy user=\"bellwarden-privd\">' '$root/share/dbus-1/system.d/org.bellwarden.Privileged1.conf' && ! grep -q 'policy user=\"root\"' '$root/share/dbus-1/system.d/org.bellwarden.Privileged1.conf'"
if command -v systemd-analyze >/dev/null; then
  # Checked as it would run from the build tree (verify wants the binary).
  mkdir "$dest/verify"
  sed "s|^ExecStart=.*|ExecStart=$root/${libexec:-libexec}/bellwarden-privd|" "$unit" > "$dest/verify/bellwarden-privd.service"
  check "systemd accepts the unit" "[ -z \"\$(systemd-analyze verify '$dest/verify/bellwarden-privd.service' 2>&1)\" ]"
else
  echo "note: systemd-analyze is missing, the unit's syntax is not checked"
fi
check "the bus policy is well-formed XML" "xmllint --noout '$root/share/dbus-1/system.d/org.bellwarden.Privileged1.conf'"
check "the polkit policy is well-formed XML" "xmllint --noout '$root/share/polkit-1/actions/org.bellwarden.policy'"
caps=$(getcap -r "$dest" 2>/dev/null || true)
check "no installed file carries capabilities" "[ -z '$caps' ]"
check "no set-user-id or set-group-id file" "[ -z \"\$(find '$dest' -perm /6000 -type f)\" ]"
# The package's postinst removes the old helper from a source install,
# under the root dpkg names.
src=$(cd "$(dirname "$0")/../.." && pwd)
pkgroot=$dest/pkgroot
mkdir -p "$pkgroot/usr/local/lib/bellwarden" "$pkgroot/usr/lib/bellwarden"
touch "$pkgroot/usr/local/lib/bellwarden/bellwarden-helper" "$pkgroot/usr/lib/bellwarden/other-file"
said=$(DPKG_ROOT=$pkgroot sh "$src/packaging/debian/postinst" configure)
check "the package's postinst removes an old capability helper" \
  "[ ! -e '$pkgroot/usr/local/lib/bellwarden/bellwarden-helper' ] && [ -e '$pkgroot/usr/lib/bellwarden/other-file' ]"
check "the package's postinst makes the service's user, outside a DPKG_ROOT" \
  "grep -q 'adduser --system --group .*bellwarden-privd' '$src/packaging/debian/postinst'"
check "the package's postinst says so" "grep -q 'removed the old capability helper /usr/local/lib/bellwarden/bellwarden-helper' <<<\"\$said\""
# ... but never through a folder someone else could have laid: one that
# others may write, one of another user's, a link on the way.
helper=$pkgroot/usr/local/lib/bellwarden/bellwarden-helper
mkdir -p "$(dirname "$helper")"
touch "$helper"
chmod 0777 "$pkgroot/usr/local/lib"
said=$(DPKG_ROOT=$pkgroot sh "$src/packaging/debian/postinst" configure 2>&1)
chmod 0755 "$pkgroot/usr/local/lib"
check "the postinst leaves the helper alone under a folder others may write" \
  "[ -e '$helper' ] && grep -q 'left the old capability helper /usr/local/lib/bellwarden/bellwarden-helper alone' <<<\"\$said\""
if [ "$(id -u)" -eq 0 ]; then
  chown 4321 "$pkgroot/usr/local"
  DPKG_ROOT=$pkgroot sh "$src/packaging/debian/postinst" configure >/dev/null 2>&1
  chown 0 "$pkgroot/usr/local"
  check "the postinst leaves the helper alone under another user's folder" "[ -e '$helper' ]"
fi
elsewhere=$dest/elsewhere
mkdir -p "$elsewhere/bellwarden" "$pkgroot/opt/app"
touch "$elsewhere/bellwarden/bellwarden-helper"
ln -s "$elsewhere" "$pkgroot/opt/app/lib"
DPKG_ROOT=$pkgroot sh "$src/packaging/debian/postinst" configure >/dev/null 2>&1
check "the postinst deletes nothing through a link on the way" "[ -e '$elsewhere/bellwarden/bellwarden-helper' ]"
rm -rf "$elsewhere" "$helper" "$pkgroot/opt/app"
# The old capability helper goes once its sources are gone.
src=$(cd "$(dirname "$0")/../.." && pwd)
if [ ! -d "$src/src/helper" ]; then
  check "no capability helper is installed" "[ -z \"\$(find '$dest' -name bellwarden-helper)\" ]"
fi
exit $fail
