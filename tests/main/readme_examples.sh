#!/bin/sh
# Runs README's example commands as written: every line of its ```sh blocks
# that starts a program of the build folder (src/main/..., tools/...), in
# the build folder. Each must end by itself with exit code 0; 77 (no OpenGL
# 3.3 here) counts as skipped.
#   readme_examples.sh README BUILD_DIR
readme=$1
build=$2
examples=$(awk '/^```sh$/ { inside = 1; next } /^```/ { inside = 0 } inside && /^(src\/main|tools)\// { print }' "$readme")
if [ -z "$examples" ]; then
  echo "readme: no examples found in $readme"
  exit 1
fi
cd "$build" || exit 1
failed=0
count=0
newline='
'
IFS=$newline
for line in $examples; do
  count=$((count + 1))
  out=$(sh -c "$line" </dev/null 2>&1)
  code=$?
  if [ "$code" = 77 ]; then
    echo "readme: skipped (exit 77): $line"
  elif [ "$code" != 0 ]; then
    echo "readme: exit $code: $line"
    printf '%s\n' "$out" | tail -20 | sed 's/^/  | /'
    failed=1
  else
    echo "readme: ran: $line"
  fi
done
[ "$failed" = 0 ] && echo "readme: all $count examples ran"
exit "$failed"
