#!/bin/sh
# Where the player's files land: a headless run to the lobby and out again
# writes "prefs.sav", "screen.dat" and the game profile's "extend.sav" and
# "achieve.sav" into the user's data folder ($XDG_DATA_HOME/Orvane/Hexmarch,
# or $HOME/.local/share/Orvane/Hexmarch without it), a valid 24-byte
# screen.dat, and none of them into the working folder or the -writeroot
# folder; a second start reads them back. A run that hangs is ended after
# two minutes (the test then fails).
#   profile_files.sh <oxil> <build folder>
oxil=$1
build=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failed=0
fail() {
    echo "FAILED: $1"
    failed=1
}

# run NAME XDG_DATA_HOME HOME: the game to the lobby, quitting at its frame
# limit; its log in $out/NAME.log.
run() {
    mkdir -p "$out/$1/write" "$3"
    marker="$out/$1/started"
    touch "$marker"
    status=0
    (cd "$build" && XDG_DATA_HOME=$2 HOME=$3 timeout -k 5 120 "$oxil" -window -frames 300 \
        -cfg "bSkipToLobby = true" -writeroot "$out/$1/write" > "$out/$1.log" 2>&1) || status=$?
    grep -q "Level 4 in play" "$out/$1.log" || fail "$1: the lobby never came into play"
    grep -q "Exit code 0" "$out/$1.log" || fail "$1: the game did not close cleanly (status $status)"
    grep -q "SaveStorage: .*not written" "$out/$1.log" && fail "$1: a save was dropped"
    for stray in $(find "$build" "$out/$1/write" -maxdepth 3 \( -name prefs.sav -o -name screen.dat \
                   -o -name extend.sav -o -name achieve.sav \) \
                   -newer "$marker" 2>/dev/null); do
        fail "$1: $stray written outside the user's data folder"
    done
}

# expect NAME FOLDER: the files in FOLDER, screen.dat exactly 24 bytes.
expect() {
    for file in prefs.sav screen.dat extend.sav achieve.sav; do
        [ -s "$2/$file" ] || fail "$1: no $file in $2"
    done
    [ "$(wc -c < "$2/screen.dat" 2>/dev/null)" = 24 ] || fail "$1: screen.dat is not 24 bytes"
}

run xdg "$out/xdg" "$out/xdg_home"
expect xdg "$out/xdg/Orvane/Hexmarch"
[ -e "$out/xdg_home/.local/share/Orvane" ] && fail "xdg: files under HOME although XDG_DATA_HOME is set"

run home "" "$out/home"
expect home "$out/home/.local/share/Orvane/Hexmarch"

# A second run over the first one's files reads them back without a fault.
run again "$out/xdg" "$out/xdg_home"
grep -q "SaveStorage: .*could not\|damaged" "$out/again.log" && fail "again: the saved files were refused"
expect again "$out/xdg/Orvane/Hexmarch"

if [ $failed -eq 0 ]; then
    echo "profile files: every check passed"
else
    for log in "$out"/*.log; do
        echo "---- $log"
        tail -20 "$log"
    done
fi
