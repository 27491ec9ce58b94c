#!/bin/sh
# A save error during a level start never holds the level or the close.
# Headless, each user folder the game cannot write (below a plain file, its
# file names taken by folders, read-only: run as nobody under root) and a
# mission asking for a save that does not exist: the level comes into play,
# the save dialog is answered by its default and the frame limit closes the
# game with exit code 0. In a window (xvfb-run) the dialog shows once the
# level is in play and Enter answers it. A SIGINT sent as the level starts
# ends the game within two seconds. Each run is ended after a minute (the
# test then fails).
#   save_errors.sh <oxil> <build folder>
oxil=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
build=$2
out=$(mktemp -d)
trap 'chmod -R u+w "$out" 2>/dev/null; rm -rf "$out"' EXIT
failed=0
runas=
fail() {
    echo "FAILED: $1"
    failed=1
}

# play NAME XDG_DATA_HOME [ARGS...]: mission 1 1 to its frame limit.
play() {
    name=$1
    data=$2
    shift 2
    mkdir -p "$out/$name.home"
    [ -n "$runas" ] && chown 65534:65534 "$out/$name.home"
    status=0
    (cd "$build" && HOME="$out/$name.home" XDG_DATA_HOME=$data timeout -k 5 60 $runas "$oxil" -window -fixedstep \
        -frames 600 -cfg "bSkipToLobby = true" -test-mission 1 1 "$@" > "$out/$name.log" 2>&1) || status=$?
    grep -q "Level 1 in play" "$out/$name.log" || fail "$name: the mission never came into play"
    grep -q "Save dialog .* answered by its default" "$out/$name.log" || fail "$name: no save dialog was answered"
    grep -q "Exit code 0" "$out/$name.log" || fail "$name: the game did not close cleanly (status $status)"
}

touch "$out/plain"
play below_a_file "$out/plain/data"

user="$out/taken/Orvane/Hexmarch"
for file in prefs.sav screen.dat extend.sav achieve.sav unlocks.sav; do
    mkdir -p "$user/$file" "$user/$file.tmp"
done
play names_taken "$out/taken"

# Root writes anywhere: the read-only folder is tried as nobody.
runas=
[ "$(id -u)" = 0 ] && command -v setpriv > /dev/null && runas="setpriv --reuid=65534 --regid=65534 --clear-groups"
if [ "$(id -u)" != 0 ] || [ -n "$runas" ]; then
    chmod 755 "$out"
    mkdir -p "$out/readonly"
    chmod 555 "$out/readonly"
    play read_only "$out/readonly"
else
    echo "read_only: skipped (root without setpriv writes anywhere)"
fi
runas=

play missing_save "$out/missing" -test-console 5 "game.LoadSaveGame('no_such_save')"

# In a window the dialog shows once the level is in play (the game pauses
# under it) and Enter answers it.
if command -v xvfb-run > /dev/null; then
    mkdir -p "$out/window.home"
    status=0
    (cd "$build" && HOME="$out/window.home" XDG_DATA_HOME="$out/plain/data" timeout -k 5 60 env -u SDL_VIDEODRIVER xvfb-run -a \
        -s "-screen 0 1280x720x24" "$oxil" -window -fixedstep -frames 600 -cfg "bSkipToLobby = true" \
        -test-mission 1 1 -test-hold-key 28 30 32 > "$out/window.log" 2>&1) || status=$?
    grep -A3 "Level 1 in play" "$out/window.log" | grep -q "Game paused" ||
        fail "window: no dialog paused the game in play"
    grep -A2 "key 28 down" "$out/window.log" | grep -q "Game unpaused" || fail "window: Enter did not answer the dialog"
    grep -q "Exit code 0" "$out/window.log" || fail "window: the game did not close cleanly (status $status)"
else
    echo "window: skipped (no xvfb-run)"
fi

# A SIGINT once the level starts (the loading screen holds the close).
fifo="$out/fifo"
mkfifo "$fifo" || exit 1
mkdir -p "$out/signal.home"
(cd "$build" && HOME="$out/signal.home" XDG_DATA_HOME="$out/plain/data" exec "$oxil" -window -fixedstep \
    -frames 100000 -cfg "bSkipToLobby = true" -test-mission 1 1 > "$fifo" 2>&1) &
pid=$!
sent=0
while IFS= read -r line; do
    echo "$line" >> "$out/signal.log"
    case $line in
        *"Level 1 starts under"*)
            sent=$(date +%s%N)
            kill -INT "$pid"
            ;;
    esac
done < "$fifo"
wait "$pid"
status=$?
ended=$(date +%s%N)
if [ "$sent" = 0 ]; then
    fail "signal: the level never started"
elif [ $(((ended - sent) / 1000000)) -ge 2000 ]; then
    fail "signal: the game took $(((ended - sent) / 1000000)) ms to end"
fi
[ "$status" = 0 ] || fail "signal: exit status $status"

[ "$failed" = 0 ] && echo "save errors: every check passed"
for log in "$out"/*.log; do
    echo "---- $(basename "$log")"
    grep -E "Save dialog|in play|paused|Frame limit|SIGINT|loading screen|Exit code" "$log"
done
exit "$failed"
