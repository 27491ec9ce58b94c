#!/bin/sh
# A key typed into the window reaches the lock-step input: the tests' copy
# of oxil plays map 1's mission 1 headless twice on a fixed step, once
# untouched and once with W held through the window's event queue; the
# tick checksums agree until the key's input is simulated and differ after.
#   scripted_input.sh <oxil_test_switches> <work> <out>
oxil=$1
work=$2
out=$3
rm -rf "$out"
mkdir -p "$out" || exit 1
cd "$work" || exit 1
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
run() {
    name=$1
    shift
    timeout 100 "$oxil" -fixedstep -frames 3000 -cfg "bSkipToLobby = true" -test-mission 1 1 \
        -checksums "$out/$name.checksums" "$@" > "$out/$name.log" 2>&1
    status=$?
    grep -E "Launching level|Level [0-9]+ in play|Test switch: |Exit code" "$out/$name.log"
    echo "$name status $status"
    # A run that failed or crashed (a signal, a sanitizer's report, the
    # timeout) fails the test whatever its checksums say.
    if [ $status -ne 0 ]; then
        tail -n 40 "$out/$name.log"
        echo "e2e: oxil ended with status $status in the $name run"
        exit 1
    fi
}
# W (scan code 17) held from frame 20 to 140 of the mission in play; the
# untouched run holds a key nothing binds (scan code 99) from 120 to 140, so
# that both runs close at the same frame. Only the ticks both ran compare.
run untouched -test-hold-key 99 120 140
run walking -test-hold-key 17 20 140
lines=$(wc -l < "$out/untouched.checksums")
other=$(wc -l < "$out/walking.checksums")
[ "$other" -lt "$lines" ] && lines=$other
echo "checksum lines compared: $lines"
head -n "$lines" "$out/untouched.checksums" > "$out/untouched.common"
head -n "$lines" "$out/walking.checksums" > "$out/walking.common"
first=$(cmp "$out/untouched.common" "$out/walking.common" 2>&1 | sed -n 's/.* line \([0-9]*\).*/\1/p')
echo "first differing line: ${first:-none}"
[ -n "$first" ] && [ "$first" -gt 20 ] && echo "the key reached the simulation" && exit 0
exit 1
