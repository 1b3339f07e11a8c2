#!/usr/bin/env bash
# The install tree and the Debian package: `cmake --install` into a DESTDIR
# puts every file a desktop needs in place (the command on PATH, the menu
# entry, the icon at every size, AppStream data, the manual page, the data
# the program reads), the desktop validators accept them, and `cpack -G DEB`
# builds a package that holds all of it.
source "$(dirname "$0")/lib.sh" "$@"

BUILD=$(dirname "$BW_BIN")
[ -f "$BUILD/CMakeCache.txt" ] || bw_skip "$BUILD is not a build folder"
for t in cmake cpack dpkg-deb; do command -v "$t" >/dev/null || bw_skip "$t is not installed"; done

# Old capability helpers where earlier installs could have put them (their
# own prefix, /usr/local, /opt, a folder in /opt, one as a link), and files
# beside them that are not the helper.
plant_old_helpers() { # ROOT
    local p
    for p in usr usr/local opt opt/bellwarden-1.0; do
        mkdir -p "$1/$p/lib/bellwarden"
        printf 'old' >"$1/$p/lib/bellwarden/bellwarden-helper"
    done
    mkdir -p "$1/opt/linked/lib/bellwarden" "$1/opt/kept/lib/bellwarden"
    ln -s /bin/true "$1/opt/linked/lib/bellwarden/bellwarden-helper"
    printf 'old' >"$1/opt/kept/lib/bellwarden/bellwarden-helper"
    printf 'mine' >"$1/opt/kept/lib/bellwarden/notes.txt"
}
check_old_helpers_gone() { # ROOT WHAT
    local p
    for p in usr usr/local opt opt/bellwarden-1.0 opt/linked; do
        bw_check "$2 removed the old helper in /$p, and its empty folder" test ! -e "$1/$p/lib/bellwarden" -a ! -L "$1/$p/lib/bellwarden/bellwarden-helper"
    done
    bw_check "$2 removed the one beside another file, and kept that file" \
        bash -c 'test ! -e "$1/bellwarden-helper" && test "$(cat "$1/notes.txt")" = mine' _ "$1/opt/kept/lib/bellwarden"
    bw_check "$2 left what a link pointed to" test -x /bin/true
}

root=$BW_TMP/root
plant_old_helpers "$root"
DESTDIR=$root cmake --install "$BUILD" --prefix /usr >"$BW_TMP/install.out" 2>&1 \
    || bw_fatal "cmake --install failed: $(tail -n 5 "$BW_TMP/install.out")"
check_old_helpers_gone "$root" "the install"
bw_check "and said so" grep -q "Removed the old capability helper: $root/opt/bellwarden-1.0/lib/bellwarden/bellwarden-helper" "$BW_TMP/install.out"

expected=(
    usr/bin/bellwarden
    usr/share/applications/bellwarden.desktop
    usr/share/icons/hicolor/scalable/apps/bellwarden.svg
    usr/share/icons/hicolor/symbolic/apps/bellwarden-symbolic.svg
    usr/share/metainfo/bellwarden.metainfo.xml
    usr/share/man/man1/bellwarden.1.gz
    usr/share/man/man8/bellwarden-privd.8.gz
    usr/share/doc/bellwarden/copyright
    usr/share/doc/bellwarden/changelog.gz
    usr/share/bellwarden/Bellwarden.hlp
    usr/share/bellwarden/ArrowUp.ico
    usr/share/bellwarden/ArrowDown.ico
    usr/share/bellwarden/translations/bellwarden_de.qm
    usr/share/bellwarden/translations/bellwarden_fr.qm
    usr/libexec/bellwarden-privd
    usr/share/dbus-1/system-services/org.bellwarden.Privileged1.service
    usr/share/dbus-1/system.d/org.bellwarden.Privileged1.conf
    usr/share/polkit-1/actions/org.bellwarden.policy
    usr/lib/systemd/system/bellwarden-privd.service
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/bellwarden.png")
done
for f in "${expected[@]}"; do bw_check "installed: /$f" test -s "$root/$f"; done
bw_check "the program is executable" test -x "$root/usr/bin/bellwarden"
bw_check "nothing of the program left in lib/bellwarden" test ! -e "$root/usr/lib/bellwarden/bellwarden"
bw_check "the bus starts the service where this install put it" \
    grep -qx 'Exec=/usr/libexec/bellwarden-privd' "$root/usr/share/dbus-1/system-services/org.bellwarden.Privileged1.service"
bw_check "no capability helper" test -z "$(find "$root" -name 'bellwarden-helper*')"

# png_size FILE: "W H" from the PNG header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }
for size in 16 22 24 32 48 64 128 256; do
    f=$root/usr/share/icons/hicolor/${size}x${size}/apps/bellwarden.png
    bw_check "the ${size} px bitmap is ${size} x ${size}" test "$(png_size "$f")" = "$size $size"
done

desktop=$root/usr/share/applications/bellwarden.desktop
bw_check "the menu entry runs 'bellwarden'" grep -qx 'Exec=bellwarden' "$desktop"
bw_check "and shows the theme's icon" grep -qx 'Icon=bellwarden' "$desktop"
bw_check "it has categories and keywords" bash -c 'grep -q "^Categories=." "$1" && grep -q "^Keywords=." "$1"' _ "$desktop"
if command -v desktop-file-validate >/dev/null; then
    bw_check "desktop-file-validate accepts the menu entry" desktop-file-validate "$desktop"
else
    bw_log "desktop-file-validate is not installed: not checked"
fi
if command -v appstreamcli >/dev/null; then
    bw_check "appstreamcli accepts the metainfo" \
        appstreamcli validate --no-net "$root/usr/share/metainfo/bellwarden.metainfo.xml"
else
    bw_log "appstreamcli is not installed: not checked"
fi
bw_check "the manual page is roff for bellwarden(1)" bash -c 'zcat "$1" | grep -q "^\.TH BELLWARDEN 1"' _ \
    "$root/usr/share/man/man1/bellwarden.1.gz"
bw_check "and the service's for bellwarden-privd(8)" bash -c 'zcat "$1" | grep -q "^\.TH BELLWARDEN-PRIVD 8"' _ \
    "$root/usr/share/man/man8/bellwarden-privd.8.gz"
bw_check "the copyright file is machine-readable" \
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$root/usr/share/doc/bellwarden/copyright"
bw_check "the installed command answers --version" \
    test "$("$root/usr/bin/bellwarden" --version)" = "Bellwarden 2.1.0"

# The Debian package, built from the same rules.
pkg=$BW_TMP/pkg
(cd "$BUILD" && cpack -G DEB -B "$pkg") >"$BW_TMP/cpack.out" 2>&1 \
    || bw_fatal "cpack failed: $(tail -n 10 "$BW_TMP/cpack.out")"
deb=$(ls "$pkg"/bellwarden_*.deb 2>/dev/null | head -n1)
bw_check "cpack made bellwarden_<version>_<arch>.deb ($(basename "${deb:-none}"))" \
    bw_matches "$(basename "${deb:-none}")" '^bellwarden_2\.1\.0_[a-z0-9]+\.deb$'
if [ -n "$deb" ]; then
    dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./||' >"$BW_TMP/contents.txt"
    for f in "${expected[@]}"; do bw_check "the package holds /$f" grep -qx "$f" "$BW_TMP/contents.txt"; done
    bw_check "the package holds no capability helper" bash -c '! grep -q bellwarden-helper "$1"' _ "$BW_TMP/contents.txt"
    dpkg-deb -e "$deb" "$BW_TMP/control"
    pkgroot=$BW_TMP/pkgroot
    plant_old_helpers "$pkgroot"
    bw_check "postinst configure succeeds" env DPKG_ROOT="$pkgroot" sh "$BW_TMP/control/postinst" configure
    check_old_helpers_gone "$pkgroot" "postinst"
    depends=$(dpkg-deb -f "$deb" Depends)
    bw_log "Depends: $depends"
    bw_check "Depends lists the Qt libraries (from dpkg-shlibdeps)" bw_matches "$depends" 'libqt6widgets6'
    bw_check "and the SVG icon engine" bw_matches "$depends" 'libqt6svg6'
    bw_check "and the system bus the clock service needs" \
        bw_matches "$depends" 'default-dbus-system-bus \| dbus-system-bus'
    bw_check "it recommends polkitd" bw_matches "$(dpkg-deb -f "$deb" Recommends)" 'polkitd'
    bw_check "and Qt's own translations" bw_matches "$(dpkg-deb -f "$deb" Recommends)" 'qt6-translations-l10n'
    bw_check "the maintainer has an address" bw_matches "$(dpkg-deb -f "$deb" Maintainer)" '<[^@> ]+@[^> ]+>'
    # Debian's package checker: no errors and no warnings.
    if command -v lintian >/dev/null; then
        lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$BW_TMP/lintian.out" 2>&1
        status=$?
        bw_log "lintian: $(grep -c '^[EW]:' "$BW_TMP/lintian.out") errors and warnings"
        bw_check "lintian finds no errors or warnings ($(grep '^[EW]:' "$BW_TMP/lintian.out" | tr '\n' ';'))" \
            test "$status" -eq 0
    else
        bw_log "lintian is not installed: not checked"
    fi
fi
bw_finish
