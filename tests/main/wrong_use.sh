#!/bin/sh
# Wrong uses of the game and of missionrun: each gets its exit code and one
# line (standard output and error together) that says what is wrong.
#   wrong_use.sh OXIL MISSIONRUN BUILD_DIR
oxil=$1
missionrun=$2
build=$3
# A folder whose path file names a data root that was never built.
nodata="$build/testdata/wrong_use/nodata"
mkdir -p "$nodata"
printf 'read_path_pc data\nwrite_path_pc write\n' >"$nodata/YxCONFIG"
failed=0

# check NAME FOLDER CODE REGEX COMMAND...
check() {
  name=$1 folder=$2 code=$3 regex=$4
  shift 4
  out=$(cd "$folder" && "$@" 2>&1)
  got=$?
  lines=$(printf '%s\n' "$out" | grep -c .)
  if [ "$got" != "$code" ] || [ "$lines" != 1 ] || ! printf '%s\n' "$out" | grep -Eq "^$regex\$"; then
    echo "wrong use '$name': expected exit $code and one line matching"
    echo "  $regex"
    echo "got exit $got and:"
    printf '%s\n' "$out" | sed 's/^/  | /'
    failed=1
  fi
}

levels='the level list has map 1 \(missions 1, 2, 3, 4\), map 4 \(the lobby\)'
check "no data root (game)" "$nodata" 1 \
  "oxil: no game data at $nodata/data \(no Data/Config/boot.lua there\): scripts/run builds it into build-run/data and \`cmake --build build\` into build/data; start the program in that build folder" \
  "$oxil" -window -frames 1
check "no data root (missionrun)" "$nodata" 1 \
  "missionrun: no game data at $nodata/data \(no Data/All.proto there\): scripts/run .*" \
  "$missionrun" --map 1 --mission 1 --seed 7
check "unknown map" "$build" 1 "missionrun: the level list has no map 9; it has map 1 \(missions 1, 2, 3, 4\), map 4 \(the lobby\)" \
  "$missionrun" --map 9 --mission 1 --seed 7
check "unknown mission" "$build" 1 "missionrun: map 1 has no mission 9; $levels" \
  "$missionrun" --map 1 --mission 9 --seed 7
check "the lobby" "$build" 1 "missionrun: map 4 is the lobby, which is not played headless" \
  "$missionrun" --map 4 --mission 1 --seed 7
check "-frames not a number" "$build" 2 \
  "oxil: -frames needs a positive whole number, not 'many' \(oxil --help lists the flags\)" \
  "$oxil" -window -frames many
[ "$failed" = 0 ] && echo "wrong use: every case answered"
exit "$failed"
