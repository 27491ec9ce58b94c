#!/bin/sh
# Compiler launcher of the header check: the compile only parses, then the
# empty object file the build expects is left in place so the step is up to
# date until its header changes.
out=""
prev=""
for arg in "$@"; do
  [ "$prev" = "-o" ] && out="$arg"
  prev="$arg"
done
"$@" -fsyntax-only || exit $?
[ -n "$out" ] && : > "$out"
