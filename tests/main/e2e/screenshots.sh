#!/bin/sh
# Pictures of the game itself: the tests' copy of oxil runs in a window of a
# virtual X server on the machine's OpenGL 3.3 (Mesa's software rasteriser
# in CI), hosts the lobby and writes two screenshots 30 frames apart; the
# checker then looks at them. The PNGs stay in OUT as artefacts.
# Skipped, saying so, where the machine has no OpenGL 3.3 core context at
# all (render_sample, on EGL without a display, answers 77).
#   screenshots.sh <oxil_test_switches> <render_sample> <picture_check> <work> <out> [no-gl | twice | loading | logo | mission MESHES | cutscene]
#   (work: the build folder, whose data root the game runs on; no-gl: only
#   the check that a display without OpenGL 3.3 leaves the game headless;
#   twice: the lobby run twice, whose pictures of the same frames must be
#   alike; mission: map 1's mission 1 after its first wave spawned, whose
#   first picture's frame record must name at least MESHES distinct meshes
#   drawn; loading: the loading screen the lobby's load shows, drawn by
#   the loading monitor's thread; logo: the opening logo played full
#   screen on its own thread; cutscene: the mission's opening cutscene
#   on a 4:3 display, whose first shot is letterboxed)
oxil=$1
probe=$2
check=$3
work=$4
out=$5
mode=$6
meshes_wanted=$7
rm -rf "$out"
mkdir -p "$out" || exit 1
"$probe" "$out/probe.png" > "$out/probe.log" 2>&1
probe_status=$?
if [ $probe_status -eq 77 ]; then
    echo "SKIPPED: no OpenGL 3.3 core context on this machine"
    exit 0
fi
if [ $probe_status -ne 0 ]; then
    cat "$out/probe.log"
    echo "e2e: the OpenGL probe ended with status $probe_status"
    exit 1
fi
rm -f "$out/probe.png"

# The X server says its display number on a pipe once it is ready.
fifo="$out/display.fifo"
mkfifo "$fifo" || exit 1
screen=1280x720x24
[ "$mode" = cutscene ] && screen=960x720x24
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3> "$fifo" > "$out/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2> /dev/null; wait "$xvfb" 2> /dev/null; rm -f "$fifo"' EXIT
read -r display < "$fifo"
if [ -z "$display" ]; then
    echo "Xvfb did not start:"
    cat "$out/xvfb.log"
    exit 1
fi

# The software rasteriser's output can change with its vector width and
# thread count: both pinned.
export LP_NUM_THREADS=1 LP_NATIVE_VECTOR_WIDTH=128
export DISPLAY=":$display" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
export LSAN_OPTIONS="suppressions=$(dirname "$0")/../../lsan_suppressions.txt"
cd "$work" || exit 1

# A normal exit is clean: no entity handle of a world still referenced when
# the worlds go, no mesh left to the graphics manager's end.
clean_exit() {
    if grep -E "handles of world [0-9]+ are still referenced|graphics manager ends with [0-9]+ meshes" "$1"; then
        echo "e2e: the run did not end cleanly"
        exit 1
    fi
}

if [ "$mode" = no-gl ]; then
    # Where the display offers no OpenGL 3.3 (Mesa told to offer 3.0) the
    # game says why once and runs headless.
    MESA_GL_VERSION_OVERRIDE=3.0 timeout 50 "$oxil" -window -frames 5 > "$out/no_gl.log" 2>&1
    status=$?
    grep -E "Graphics: |Exit code" "$out/no_gl.log"
    [ $status -eq 0 ] && [ "$(grep -c "Graphics: no OpenGL 3.3 core context" "$out/no_gl.log")" -eq 1 ] || exit 1
    echo "e2e: every check passed"
    exit 0
fi

if [ "$mode" = logo ]; then
    # The opening logo full screen on the "Video Playback" thread, which
    # borrows the device from the render thread: every frame presented,
    # no thread without room for the driver, and start-up goes on.
    timeout 50 "$oxil" -window -frames 5 -cfg "playOpeningLogo = true; bDisplayStartupDialog = true" \
        > "$out/logo.log" 2>&1
    status=$?
    grep -E "Graphics: |Video |frames presented|Error|Exit code" "$out/logo.log"
    echo "Logo status $status"
    [ $status -eq 0 ] && grep -q "Video '[^']*Vantor_Yx_Logo.bik' played at frame 60" "$out/logo.log" || exit 1
    presented=$(sed -n 's/.*Graphics device: \([0-9]*\) frames presented.*/\1/p' "$out/logo.log")
    # Five frames of the main loop present one at most: the rest are the
    # logo's (two seconds of it, at whatever rate the machine draws).
    echo "frames presented: ${presented:-none} (at least 10 wanted)"
    [ -n "$presented" ] && [ "$presented" -ge 10 ] || exit 1
    if grep -q "Error:" "$out/logo.log"; then
        echo "e2e: the logo's run logged an error"
        exit 1
    fi
    clean_exit "$out/logo.log"
    echo "e2e: every check passed"
    exit 0
fi

if [ "$mode" = loading ]; then
    timeout 40 "$oxil" -window -fixedstep -frames 60 -cfg "bSkipToLobby = true" \
        -test-loading-screenshot "$out/loading.png" > "$out/loading.log" 2>&1
    status=$?
    grep -E "Graphics: |Test switch: |Exit code" "$out/loading.log"
    echo "Loading status $status"
    [ $status -eq 0 ] && grep -q "Test switch: the loading screen (1 movies) written" "$out/loading.log" || exit 1
    clean_exit "$out/loading.log"
    # The black screen above the band against the band's "Loading" at its
    # right end.
    "$check" "$out/loading.png" "$out/loading.png" 0,0,1,0.5 0.82,0.85,0.98,0.93 none || exit 1
    echo "e2e: every check passed"
    exit 0
fi

if [ "$mode" = mission ]; then
    # The first wave's grunts spawn some 270 frames into the mission on the
    # fixed step.
    timeout 55 "$oxil" -window -fixedstep -frames 5000 -cfg "bSkipToLobby = true" -test-mission 1 1 \
        -test-screenshot 270 "$out/mission_a.png" -test-screenshot 300 "$out/mission_b.png" > "$out/mission.log" 2>&1
    status=$?
    grep -E "Graphics: |Test switch: |Level [0-9]+ in play|Exit code" "$out/mission.log"
    echo "Mission status $status"
    if [ $status -ne 0 ]; then
        tail -n 40 "$out/mission.log"
        exit 1
    fi
    drawn=$(sed -n 's/.*frame 270 of the level in play drew \([0-9]*\) distinct meshes.*/\1/p' "$out/mission.log")
    echo "distinct meshes drawn: ${drawn:-none} (at least $meshes_wanted wanted)"
    [ -n "$drawn" ] && [ "$drawn" -ge "$meshes_wanted" ] || exit 1
    clean_exit "$out/mission.log"
    # The sky above the mech against its chassis, seen from behind and
    # above at its start. Nothing in view moves yet (the mech stands, the
    # grunts are out of its camera's view), so the moving region is not
    # checked.
    "$check" "$out/mission_a.png" "$out/mission_b.png" 0,0,0.15,0.3 0.4,0.55,0.6,0.75 none || exit 1
    # The terrain: the ground beside the mech's feet is not the sky's colour.
    "$check" "$out/mission_a.png" "$out/mission_b.png" 0,0,0.15,0.2 0,0.75,0.3,0.95 none || exit 1
    # The plants scattered on the level's ground are drawn.
    "$check" --green "$out/mission_b.png" 0,0.25,1,1 2000 || exit 1
    echo "e2e: every check passed"
    exit 0
fi

if [ "$mode" = cutscene ]; then
    # Frame 30 is Game tick 40: the opening cutscene's camera flies its
    # path, between the start's fade and its own fade down.
    timeout 55 "$oxil" -window -fixedstep -frames 5000 -cfg "bSkipToLobby = true" -test-mission 1 1 \
        -test-screenshot 30 "$out/cutscene.png" > "$out/cutscene.log" 2>&1
    status=$?
    grep -E "Graphics: |Test switch: |Exit code" "$out/cutscene.log"
    echo "Cutscene status $status"
    [ $status -eq 0 ] || exit 1
    clean_exit "$out/cutscene.log"
    # 16:9 inside 4:3 leaves bars of an eighth of the height above and
    # below (the HUD's corners left out, and the loading band, which the
    # monitor's thread may still show after a slow start, above 0.95); the
    # scene shows between them.
    "$check" --dark "$out/cutscene.png" 0.1,0,0.85,0.1 0.1,0.95,0.9,1 -- 0.1,0.2,0.9,0.6 || exit 1
    echo "e2e: every check passed"
    exit 0
fi

# The lobby once the start's fade is over, frames 50 and 80 of the level in
# play (Game ticks 60 and 90), while the crates tossed at its start still
# tumble and slide.
lobby() {
    timeout 40 "$oxil" -window -fixedstep -frames 5000 -cfg "bSkipToLobby = true" \
        -test-screenshot 50 "$out/lobby_a$1.png" -test-screenshot 80 "$out/lobby_b$1.png" > "$out/lobby$1.log" 2>&1
    status=$?
    grep -E "Graphics: |Test switch: |Level [0-9]+ in play|Exit code" "$out/lobby$1.log"
    echo "Lobby status $status"
    [ $status -eq 0 ] || exit 1
    clean_exit "$out/lobby$1.log"
}

lobby ""
if [ "$mode" = twice ]; then
    # A picture shows the same moment of the game on every run: the same
    # frames of a second run are alike.
    lobby "_again"
    # Above the loading band, which the monitor's thread shows by the wall
    # clock after a slow start, so on one run and not the other.
    "$check" --same "$out/lobby_a.png" "$out/lobby_a_again.png" 0,0,1,0.8 || exit 1
    "$check" --same "$out/lobby_b.png" "$out/lobby_b_again.png" 0,0,1,0.8 || exit 1
    echo "e2e: every check passed"
    exit 0
fi
# The local avatar's intro looks at the mech bays while it rides its lift:
# the backdrop above them against the first bay's striped floor edge.
# Nothing in that view moves between the two frames (the few pixels that
# once changed there flickered on the frames' shading while the data lacked
# the graphics layer's default textures), so no moving region is checked.
"$check" "$out/lobby_a.png" "$out/lobby_b.png" 0,0,1,0.1 0.036,0.552,0.11,0.562 none || exit 1

echo "e2e: every check passed"
