#!/usr/bin/env bash
# Checks the hardening every binary is built with, from the ELF files
# themselves: position-independent (type DYN with an interpreter), full RELRO
# (a GNU_RELRO segment and BIND_NOW), the stack protector, and, where asked,
# FORTIFY_SOURCE (checked variants of libc calls).
#   check_hardening.sh <fortify: 0|1> <binary>...
set -euo pipefail
fortify=$1
shift
command -v readelf >/dev/null || { echo "SKIP: readelf is missing"; exit 77; }
fail=0
fortifiable='memcpy|memmove|mempcpy|memset|stpcpy|stpncpy|strcat|strcpy|strncat|strncpy|sprintf|snprintf|vsprintf|vsnprintf|printf|fprintf|vprintf|vfprintf|dprintf|syslog|vsyslog|read|pread|pread64|recv|recvfrom|fgets|fread|getcwd|realpath|readlink|readlinkat|poll|ppoll|wcscpy|wmemcpy|confstr|gethostname|ttyname_r'
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi; }
for bin in "$@"; do
  name=$(basename "$bin")
  header=$(readelf -h "$bin")
  segments=$(readelf -lW "$bin")
  dynamic=$(readelf -dW "$bin")
  symbols=$(readelf --dyn-syms -W "$bin")
  check "$name: position-independent executable" \
    "grep -q 'Type:.*DYN' <<<\"\$header\" && grep -q 'INTERP' <<<\"\$segments\""
  check "$name: RELRO" "grep -q 'GNU_RELRO' <<<\"\$segments\""
  check "$name: bound at start-up (BIND_NOW)" "grep -Eq 'BIND_NOW|FLAGS_1.*NOW' <<<\"\$dynamic\""
  check "$name: stack protector" "grep -q '__stack_chk_fail' <<<\"\$symbols\""
  if [ "$fortify" = 1 ]; then
    # As hardening-check judges it: checked variants present, or no libc
    # call that has one.
    if grep -Eq '__[a-z_]+_chk(@| |$)' <<<"$symbols"; then
      check "$name: FORTIFY_SOURCE" true
    elif grep -Eq " ($fortifiable)(@| |\$)" <<<"$symbols"; then
      check "$name: FORTIFY_SOURCE (unchecked libc calls, no checked ones)" false
    else
      echo "ok   $name: FORTIFY_SOURCE (no libc call it could check)"
    fi
  fi
done
exit $fail
