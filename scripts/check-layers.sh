#!/usr/bin/env bash
# The layers and what each may include, checked on the sources:
#   app -> ui -> net -> core -> rules; platform implements what the layers declare.
# A file includes another layer's header as "<layer>/X.h"; a layer may
# include its own headers and those of the layers beneath it, never one
# above. (main.cpp wires the platform in and may include it.)
#   scripts/check-layers.sh [SRC_DIR]
set -u
src=${1:-$(dirname "$0")/../src}
cd "$src" || exit 2
grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](rules|core|net|ui|platform|app)/' \
    rules core net ui platform app --include='*.h' --include='*.cpp' |
awk '
BEGIN {
    may["rules"] = " rules "
    may["core"] = " core rules "
    may["net"] = " net core rules "
    may["ui"] = " ui net core rules "
    may["platform"] = " platform ui net core rules "
    may["app"] = " app ui net core rules "
}
{
    split($0, at, ":")            # file, line, text
    file = at[1]; line = at[2]
    layer = file; sub(/\/.*/, "", layer)
    target = $0; sub(/^[^"<]*["<]/, "", target); sub(/\/.*/, "", target)
    allowed = may[layer]
    if (file == "app/main.cpp") allowed = allowed "platform "
    if (index(allowed, " " target " ") == 0) {
        printf "%s:%s: the %s layer includes %s/; it may include only%s\n", file, line, layer, target, allowed > "/dev/stderr"
        bad = 1
    }
}
END {
    if (!bad) print "layers: every include points to the same layer or one beneath"
    exit bad
}'
