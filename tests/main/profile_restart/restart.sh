#!/bin/sh
# The profile across restarts: three runs of the tests' copy over one user's
# data folder each win map 1's mission 1 and stay in the lobby. The first
# run's commander speaks the radio room's card and marks it completed; the
# later runs read it back from the saved profile and do not speak it again,
# and each run starts with the credits and the experience of the one before
# plus what its won mission awarded, with that mission's medal and with the
# player in its own regiment. The regiment holds players by their online
# identity: the first run is signed in to an online daemon of the build. The
# later runs play offline, where no sign-in hands the local player's record
# to the game's own slot.
#   restart.sh <oxil_test_switches> <build folder> <script>
oxil=$1
build=$2
script=$3
out=$(mktemp -d)
daemon=""
trap 'exec 4>&-; [ -n "$daemon" ] && kill "$daemon" 2> /dev/null; wait; rm -rf "$out"' EXIT
failed=0
fail() {
    echo "FAILED: $1"
    failed=1
}

# The daemon runs while its input is open; its first line names its port.
mkfifo "$out/daemon.in" "$out/daemon.out" || exit 1
"$build/tools/onlined" --listen 127.0.0.1:0 --app "$(dirname "$0")/../../../data/online/platform.txt" \
    < "$out/daemon.in" > "$out/daemon.out" 2>&1 &
daemon=$!
exec 4> "$out/daemon.in"
exec 5< "$out/daemon.out"
read -r first_line <&5
cat <&5 > "$out/daemon.txt" &
case $first_line in
    "onlined listening on 127.0.0.1:"*) port=${first_line##*:} ;;
    *)
        echo "FAILED: the online daemon did not start: $first_line"
        exit 1
        ;;
esac

# run NAME [ARGUMENT...]: one run, its log NAME.log.
run() {
    name=$1
    shift
    (cd "$build" && SDL_VIDEODRIVER=dummy XDG_DATA_HOME="$out/data" HOME="$out/home" timeout -k 5 120 "$oxil" \
        -window -fixedstep -cfg "bSkipToLobby = true" -test-mission 1 1 -test-script "$script" "$@" \
        > "$out/$name.log" 2>&1)
    set -- "$name"
    grep -q "Map 1 mission 1 won" "$out/$1.log" || fail "$1: the mission was not won"
    grep -q "Lobby mode: kLHM_Stats -> kLHM_None" "$out/$1.log" || fail "$1: the lobby's statistics never closed"
    grep -q "Exit code 0" "$out/$1.log" || fail "$1: the game did not close cleanly"
    grep -q "SaveStorage: .*damaged" "$out/$1.log" && fail "$1: a saved file was refused"
    case $(medal "$1") in
        gold | silver | bronze) ;;
        *) fail "$1: the won mission's medal was \"$(medal "$1")\"" ;;
    esac
}

# credits, experience, medals NAME: what the run read from the saved
# profile; cash, earned, medal NAME: what its won mission awarded.
read_() {
    sed -n "s/.*Profile read:.* \([0-9][0-9]*\) $2.*/\\1/p" "$out/$1.log"
}
won_() {
    sed -n "s/.*Map 1 mission 1 won:.* \([0-9][0-9]*\) $2.*/\\1/p" "$out/$1.log"
}
credits() { read_ "$1" credits; }
experience() { read_ "$1" experience; }
medals() { read_ "$1" medals; }
cash() { won_ "$1" cash; }
earned() { won_ "$1" experience; }
medal() {
    sed -n 's/.*Map 1 mission 1 won: \([a-z ]*\),.*/\1/p' "$out/$1.log"
}

run first -cfg "online = { address = '127.0.0.1', port = $port, account = 1, persona = 'Ann' }"
grep -q "Online: connected to the daemon" "$out/first.log" || fail "first: the game did not sign in"
grep -q "Lobby tutorial RadioRoomTutorial completed" "$out/first.log" ||
    fail "first: the radio room's card was not spoken"
grep -q "Profile read:" "$out/first.log" && fail "first: a new user's profile was read from a file"
for name in second third; do
    run $name
    grep -q "Lobby tutorial RadioRoomTutorial completed" "$out/$name.log" &&
        fail "$name: the radio room's card was spoken again after the restart"
    grep -q "Profile read: .* 1 lobby tutorials, tutorial played" "$out/$name.log" ||
        fail "$name: the saved profile did not hold the tutorials"
done
second=$(credits second)
third=$(credits third)
won=$(cash second)
[ -n "$second" ] && [ -n "$third" ] && [ -n "$won" ] && [ "$won" -gt 0 ] && [ "$third" -eq $((second + won)) ] ||
    fail "the credits read were $second, then $third: the $won cash of the mission won between did not stay"
# A fresh profile has no experience: the second run reads what the first
# earned, the third that plus what the second earned; the one mission won
# three times is one medal.
first=$(earned first)
read2=$(experience second)
read3=$(experience third)
won=$(earned second)
[ -n "$first" ] && [ "$first" -gt 0 ] && [ "$read2" = "$first" ] && [ -n "$won" ] && [ "$won" -gt 0 ] &&
    [ "$read3" = $((read2 + won)) ] ||
    fail "the experience read was $read2, then $read3, where the runs before earned $first and $won"
for name in second third; do
    [ "$(medals $name)" = 1 ] || fail "$name: the saved profile held $(medals $name) medals, not the one won"
    [ "$(read_ $name "regiment members")" = 1 ] ||
        fail "$name: the saved regiment held $(read_ $name "regiment members") members, not the player"
done

if [ $failed -eq 0 ]; then
    echo "profile restart: every check passed"
else
    for log in "$out"/*.log; do
        echo "---- $log"
        grep -v "^Test switch: key\|^Start-up\|^Shut-down" "$log" | tail -30
    done
fi

exit $failed
