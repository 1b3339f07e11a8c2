#!/usr/bin/env bash
# Every text the sources mark for translation is in each shipped .ts file
# with a finished translation: lupdate brings the sources' texts into a copy,
# and a text that is new there (unfinished) was never translated.
# Usage: check_translations.sh LUPDATE SOURCE-DIR BUILD-DIR
set -u
lupdate=$1 src=$2 build=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for ts in "$src"/translations/bellwarden_*.ts; do
    copy=$work/$(basename "$ts")
    cp "$ts" "$copy"
    # The include roots the build has, so lupdate knows each class's
    # namespace.
    "$lupdate" -silent -locations none -no-obsolete -extensions cpp,h \
        -I "$build/generated" -I "$src/src" \
        "$src/src/core" "$src/src/net" "$src/src/ui" "$src/src/platform" "$src/src/app" \
        "$build/generated/BuildIdentity.h" -ts "$copy" >"$work/lupdate.log" 2>&1 ||
        { cat "$work/lupdate.log"; echo "FAIL: lupdate failed on $ts"; exit 1; }
    missing=$(grep -B2 'type="unfinished"' "$copy" | sed -n 's|.*<source>\(.*\)</source>.*|\1|p')
    if [ -n "$missing" ]; then
        echo "FAIL: $(basename "$ts") lacks translations of:"
        printf '  %s\n' "$missing"
        status=1
    else
        echo "ok: $(basename "$ts") translates every marked text"
    fi
done
exit $status
