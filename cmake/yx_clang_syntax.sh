#!/usr/bin/env bash
# Compiler launcher of the header check's clang part: runs the compile that
# CMake built for the project's compiler with clang instead, as a parse only,
# errors alone reported (the project's warnings are its own compiler's), then
# leaves the empty object file the build expects.
#   yx_clang_syntax.sh CLANG COMPILER [LAUNCHER...] COMPILER ARGS...
# The first argument after CLANG names the project's compiler, which is
# replaced by CLANG where it comes again.
clang="$1"
compiler="$2"
shift 2
args=()
out=""
prev=""
replaced=0
for arg in "$@"; do
  if [ "$replaced" = 0 ] && [ "$arg" = "$compiler" ]; then
    arg="$clang"
    replaced=1
  fi
  [ "$prev" = "-o" ] && out="$arg"
  prev="$arg"
  args+=("$arg")
done
"${args[@]}" -fsyntax-only -w || exit $?
[ -n "$out" ] && : > "$out"
exit 0
