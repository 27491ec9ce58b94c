#!/bin/sh
# Pictures of the game itself: the tests' copy of oxil runs in a window of a
# virtual X server on the machine's OpenGL 3.3 (Mesa's software rasteriser
# in CI), hosts the lobby and writes two screenshots 30 frames apart; the
# checker then looks at them. The PNGs stay in OUT as artefacts.
# Skipped, saying so, where the machine has no OpenGL 3.3 core context at
# all (render_sample, on EGL without a display, answers 77).
#   screenshots.sh <oxil_test_switches> <render_sample> <picture_check> <work> <out> [no-gl | twice | loading | logo | mission MESHES | fight | cutscene | road | stations | results | hangar]
#   (work: the build folder, whose data root the game runs on; no-gl: only
#   the check that a display without OpenGL 3.3 leaves the game headless;
#   twice: the lobby run twice, whose pictures of the same frames must be
#   alike; mission: map 1's mission 1 after its first wave spawned, whose
#   first picture's frame record must name at least MESHES distinct meshes
#   drawn; fight: the same mission's mech firing, its muzzle flash in the
#   frame's record and picture; loading: the loading screen the lobby's
#   load shows, drawn by the loading monitor's thread; logo: the opening logo played full
#   screen on its own thread; cutscene: the mission's opening cutscene
#   on a 4:3 display, whose first shot is letterboxed; road: a person's
#   whole road through the game with keys alone, whole_road.script, its
#   pictures at each step; stations: the lobby's mech bay, challenges and
#   leaderboards with keys alone, lobby_stations.script, signed in to the
#   online daemon of the build, work/tools/onlined; results: map 1's
#   mission 1 played a while and declared won, its outcome and the
#   lobby's results pages;
#   hangar: map 1's mission 4 on the sample level, its opening cutscene
#   on a 4:3 display, then the field)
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
[ "$mode" = hangar ] && screen=960x720x24
# The whole road draws many frames: a smaller window draws them sooner.
[ "$mode" = road ] && screen=640x360x24
[ "$mode" = stations ] && screen=960x540x24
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

# A run's summary lines and its status; the log's tail, and a failed
# check, where the run did not end with 0.
report_run() {
    grep -E "Graphics: |Test switch: |Level [0-9]+ in play|Exit code" "$1"
    echo "$2 status $3"
    if [ "$3" -ne 0 ]; then
        tail -n 40 "$1"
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
    report_run "$out/mission.log" Mission $?
    drawn=$(sed -n 's/.*frame 270 of the level in play drew \([0-9]*\) distinct meshes.*/\1/p' "$out/mission.log")
    echo "distinct meshes drawn: ${drawn:-none} (at least $meshes_wanted wanted)"
    [ -n "$drawn" ] && [ "$drawn" -ge "$meshes_wanted" ] || exit 1
    clean_exit "$out/mission.log"
    # The chase camera frames the whole mech from behind and above, its
    # chassis at the picture's centre, under the sky at the top left.
    "$check" "$out/mission_a.png" "$out/mission_b.png" 0,0,0.15,0.12 0.47,0.45,0.53,0.53 none || exit 1
    # The terrain: the ground beside the mech's feet is not the sky's
    # colour. The plants scattered on the ground left of the mech are
    # drawn: they sway in the wind between the two pictures, and nothing
    # else there moves (the mech stands, the grunts are out of its camera's
    # view, the field is still).
    "$check" "$out/mission_a.png" "$out/mission_b.png" 0,0,0.15,0.12 0,0.75,0.3,0.95 0,0.3,0.3,0.5 || exit 1
    # The field either side of the mech is textured and lit, not flat.
    "$check" --textured "$out/mission_b.png" 0,0.3,0.3,0.7 || exit 1
    "$check" --textured "$out/mission_b.png" 0.7,0.3,1,0.7 || exit 1
    # The field's grass is green, the plants on it too.
    "$check" --green "$out/mission_b.png" 0,0.25,1,1 2000 || exit 1
    echo "e2e: every check passed"
    exit 0
fi

if [ "$mode" = fight ]; then
    # Fire held from frame 270 of the mission on: the first shots leave the
    # left arm's guns a frame or two later (the tick the press reaches the
    # simulation varies by one), and their muzzle flash fades by the next
    # frame; frame 262 is a moment before. Each frame pictured is drawn (a
    # frame not pictured may be skipped, and the effects then age by other
    # steps).
    shots=""
    for frame in 271 272 273 274 275 276; do
        shots="$shots -test-screenshot $frame $out/fight_$frame.png"
    done
    # shellcheck disable=SC2086
    timeout 55 "$oxil" -window -fixedstep -frames 5000 -cfg "bSkipToLobby = true" -test-mission 1 1 \
        -test-hold-button 1 270 290 -test-screenshot 262 "$out/calm.png" $shots > "$out/fight.log" 2>&1
    report_run "$out/fight.log" Fight $?
    clean_exit "$out/fight.log"
    # The frame before fire draws no particle system, each frame from 272
    # on some; the flash, pale yellow at the left arm's guns left of the
    # picture's centre, brightens that place in one of them (by 45 to 90
    # levels on the software rasteriser), a frame that draws particles.
    systems() {
        sed -n "s/.*frame $1 of the level in play drew .*; \([0-9]*\) particle systems.*/\1/p" "$out/fight.log"
    }
    calm=$(systems 262)
    echo "particle systems drawn before fire: ${calm:-none}"
    [ "$calm" = 0 ] || exit 1
    flashes=0
    for frame in 271 272 273 274 275 276; do
        drawn=$(systems $frame)
        echo "particle systems drawn in frame $frame: ${drawn:-none}"
        [ -n "$drawn" ] || exit 1
        [ "$frame" = 271 ] || [ "$drawn" -ge 1 ] || exit 1
        "$check" --brighter "$out/calm.png" "$out/fight_$frame.png" 0.423,0.425,0.444,0.458 20 > "$out/flash.txt"
        flash_status=$?
        head -n 1 "$out/flash.txt"
        [ $flash_status -eq 2 ] && exit 1
        [ $flash_status -eq 0 ] && [ "$drawn" -ge 1 ] && flashes=$((flashes + 1))
    done
    echo "frames with the muzzle flash: $flashes"
    [ $flashes -ge 1 ] || exit 1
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

if [ "$mode" = road ]; then
    # A first start, on a profile of its own made afresh: the title asks a
    # new profile one question more.
    export HOME="$out/home" XDG_DATA_HOME=
    mkdir -p "$HOME" || exit 1
    sed "s|@OUT@|$out|g" "$(dirname "$0")/whole_road.script" > "$out/road.script" || exit 1
    timeout 110 "$oxil" -window -fixedstep -test-script "$out/road.script" > "$out/road.log" 2>&1
    status=$?
    grep -E "Title screen|Menu screen: |Lobby mode: |Level [0-9]+ in play|Map [0-9]+ mission|Quit asked|Test switch: script|Exit code" \
        "$out/road.log" | grep -v " written$"
    echo "Road status $status"
    if [ $status -ne 0 ]; then
        tail -n 40 "$out/road.log"
        exit 1
    fi
    clean_exit "$out/road.log"
    # The relay nobody held fell: the mission is logged as lost.
    grep -q "^Map 1 mission 2 lost: " "$out/road.log" || exit 1
    # Each picture: not one colour, and the part that shows the step
    # unlike the part beside it. The title's name against the backdrop
    # left of it.
    "$check" "$out/title.png" "$out/title.png" 0,0.3,0.2,0.42 0.34,0.3,0.66,0.42 none || exit 1
    # The question's box over the darkened title.
    "$check" "$out/question.png" "$out/question.png" 0,0.05,0.2,0.25 0.3,0.32,0.7,0.65 none || exit 1
    # The lobby: its bar at the bottom against the hall above it.
    "$check" "$out/lobby.png" "$out/lobby.png" 0.3,0.7,0.7,0.85 0,0.92,1,1 none || exit 1
    # The mission station's panel over the hall.
    "$check" "$out/station.png" "$out/station.png" 0.9,0.05,1,0.18 0.2,0.3,0.8,0.7 none || exit 1
    # The missing parts' question over the darkened lobby.
    "$check" "$out/parts.png" "$out/parts.png" 0.75,0.05,1,0.25 0.3,0.32,0.7,0.65 none || exit 1
    # The pause menu over the mission's field, gone once resumed; the sky
    # above the field against the ground.
    "$check" "$out/pause.png" "$out/resumed.png" 0,0,0.3,0.12 0.33,0.27,0.67,0.73 0.33,0.27,0.67,0.73 || exit 1
    "$check" "$out/resumed.png" "$out/resumed.png" 0,0,0.15,0.12 0,0.75,0.3,0.95 none || exit 1
    # The mission's end: its outcome's word against the empty panel below.
    "$check" "$out/outcome.png" "$out/outcome.png" 0.2,0.45,0.8,0.7 0.42,0.27,0.58,0.34 none || exit 1
    # The results in the lobby, loot then statistics: the outcome's word
    # and the figures against the empty panel between them.
    "$check" "$out/loot.png" "$out/stats.png" 0.2,0.36,0.8,0.42 0.42,0.27,0.58,0.34 0.3,0.43,0.5,0.72 || exit 1
    "$check" "$out/stats.png" "$out/stats.png" 0.2,0.36,0.8,0.42 0.25,0.43,0.5,0.72 none || exit 1
    # Back in the lobby, then the title again.
    "$check" "$out/lobby_again.png" "$out/lobby_again.png" 0.3,0.7,0.7,0.85 0,0.92,1,1 none || exit 1
    "$check" "$out/title_again.png" "$out/title_again.png" 0,0.3,0.2,0.42 0.34,0.3,0.66,0.42 none || exit 1
    echo "e2e: every check passed"
    exit 0
fi

if [ "$mode" = stations ]; then
    # A first start, on a profile of its own made afresh, signed in to an
    # online daemon of its own (the leaderboards are refused to a game that
    # is not signed in), which runs while its input is open.
    export HOME="$out/home" XDG_DATA_HOME=
    mkdir -p "$HOME" || exit 1
    mkfifo "$out/daemon.in" || exit 1
    "$work/tools/onlined" --listen 127.0.0.1:0 --app "$(dirname "$0")/../../../data/online/platform.txt" \
        < "$out/daemon.in" > "$out/onlined.log" 2>&1 &
    daemon=$!
    exec 4> "$out/daemon.in"
    trap 'kill "$xvfb" "$daemon" 2> /dev/null; wait "$xvfb" "$daemon" 2> /dev/null; rm -f "$fifo" "$out/daemon.in"' EXIT
    port=""
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        port=$(sed -n 's/^onlined listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$out/onlined.log")
        [ -n "$port" ] && break
        sleep 0.5
    done
    if [ -z "$port" ]; then
        cat "$out/onlined.log"
        echo "e2e: the online daemon did not start"
        exit 1
    fi
    sed "s|@OUT@|$out|g" "$(dirname "$0")/lobby_stations.script" > "$out/stations.script" || exit 1
    timeout 85 "$oxil" -window -fixedstep -test-script "$out/stations.script" \
        -cfg "online = { address = '127.0.0.1', port = $port, account = 1, persona = 'Ann' }" > "$out/stations.log" 2>&1
    status=$?
    grep -E "Online: |Title screen|Menu screen: |Lobby mode: |Mech bay: |Level [0-9]+ in play|Test switch: script|Exit code" \
        "$out/stations.log" | grep -v " written$"
    echo "Stations status $status"
    if [ $status -ne 0 ]; then
        tail -n 40 "$out/stations.log"
        exit 1
    fi
    clean_exit "$out/stations.log"
    # The bay: the camera frames the mech in the lift's frame between the
    # slot's panel and the money's; the panels against the hall.
    "$check" "$out/bay.png" "$out/bay.png" 0.4,0.45,0.6,0.55 0.03,0.05,0.3,0.3 none || exit 1
    "$check" --textured "$out/bay.png" 0.35,0.15,0.65,0.6 || exit 1
    # The purchase's question over the darkened bay; the part fitted, the
    # money spent (the panel's figures change), the question gone.
    "$check" "$out/buy.png" "$out/buy.png" 0.05,0.05,0.3,0.3 0.35,0.35,0.65,0.6 none || exit 1
    "$check" "$out/buy.png" "$out/fitted.png" 0.05,0.05,0.3,0.3 0.35,0.35,0.65,0.6 0.35,0.35,0.65,0.6 || exit 1
    # The pilot's view differs from the mech's where the mech stood.
    "$check" "$out/fitted.png" "$out/pilot.png" 0.05,0.05,0.3,0.3 0.4,0.15,0.6,0.4 0.4,0.15,0.6,0.4 || exit 1
    # The challenges' panel and the leaderboards' over the hall, each
    # unlike the pause menu they leave for.
    "$check" "$out/challenges.png" "$out/menu.png" 0,0.9,1,1 0.1,0.2,0.9,0.8 0.05,0.2,0.3,0.8 || exit 1
    "$check" "$out/leaderboards.png" "$out/menu.png" 0,0,0.15,0.15 0.2,0.2,0.8,0.8 0.6,0.2,0.8,0.8 || exit 1
    echo "e2e: every check passed"
    exit 0
fi

if [ "$mode" = hangar ]; then
    # The players start in the hangar, inside the start trigger; the
    # mission opens on its own cutscene: frame 30 is letterboxed, its shot
    # over the headquarters at the field above the ground (the ground's
    # texture and plants, not one flat colour as from under it). By frame
    # 400 the cutscene is over and the chase camera shows the mech on the
    # sample level's painted field.
    timeout 55 "$oxil" -window -fixedstep -frames 5000 -cfg "bSkipToLobby = true" -test-mission 1 4 \
        -test-screenshot 30 "$out/hangar_cutscene.png" -test-screenshot 400 "$out/hangar.png" > "$out/hangar.log" 2>&1
    report_run "$out/hangar.log" Hangar $?
    clean_exit "$out/hangar.log"
    "$check" --dark "$out/hangar_cutscene.png" 0.1,0,0.7,0.1 0.1,0.95,0.9,1 -- 0.1,0.2,0.9,0.6 || exit 1
    "$check" --textured "$out/hangar_cutscene.png" 0.1,0.2,0.9,0.8 || exit 1
    "$check" --green "$out/hangar_cutscene.png" 0.1,0.2,0.9,0.8 2000 || exit 1
    # No bars once it is over: the sky at the top left against the mech's
    # chassis at the picture's centre, the field either side textured and
    # lit, its grass green.
    "$check" "$out/hangar.png" "$out/hangar.png" 0,0,0.15,0.12 0.47,0.45,0.53,0.53 none || exit 1
    "$check" --textured "$out/hangar.png" 0,0.3,0.3,0.7 || exit 1
    "$check" --textured "$out/hangar.png" 0.7,0.3,1,0.7 || exit 1
    "$check" --green "$out/hangar.png" 0,0.25,1,1 2000 || exit 1
    echo "e2e: every check passed"
    exit 0
fi

if [ "$mode" = results ]; then
    # Map 1's mission 1 from the start, played for 600 frames (its first
    # wave on the field), then declared won from the game's debug console
    # as its script does after its last wave: the outcome over the field,
    # then back in the lobby the loot page and the statistics, whose
    # mission time reads the 20 s played (Enter between them), then out
    # through the title (Escape, S, Enter; Escape, Enter), on a profile of
    # its own made afresh.
    export HOME="$out/home" XDG_DATA_HOME=
    mkdir -p "$HOME" || exit 1
    cat > "$out/results.script" << EOF
timeout 1200
wait Level 1 in play
frames 600
console game.MissionWon()
wait Results screen shown: won
wait Map 1 mission 1 won
frames 60
shot $out/outcome.png
wait Lobby mode: start -> kLHM_Loot
wait Level 4 in play
frames 5
shot $out/loot.png
press 28 10
wait Lobby mode: kLHM_Loot -> kLHM_Stats
frames 60
shot $out/results.png
press 28 10
wait Lobby mode: kLHM_Stats -> kLHM_None
press 1 10
wait Menu screen: none -> pause menu
frames 10
press 31 10
frames 10
press 28 10
wait Title screen shown
frames 5
press 1 10
frames 10
press 28 10
wait Quit asked for from the menu
EOF
    timeout 85 "$oxil" -window -fixedstep -cfg "bSkipToLobby = true" -test-mission 1 1 \
        -test-script "$out/results.script" > "$out/results.log" 2>&1
    status=$?
    grep -E "Results screen|Lobby mode: |Level [0-9]+ in play|Map [0-9]+ mission|Test switch: script|Exit code" \
        "$out/results.log" | grep -v " written$"
    echo "Results status $status"
    if [ $status -ne 0 ]; then
        tail -n 40 "$out/results.log"
        exit 1
    fi
    clean_exit "$out/results.log"
    # The outcome's word against the empty panel below it; the loot page
    # and the statistics differ in the figures' column, the outcome's word
    # above it against the empty panel between them.
    "$check" "$out/outcome.png" "$out/outcome.png" 0.2,0.45,0.8,0.7 0.42,0.27,0.58,0.34 none || exit 1
    "$check" "$out/loot.png" "$out/results.png" 0.2,0.36,0.8,0.42 0.42,0.27,0.58,0.34 0.3,0.43,0.5,0.72 || exit 1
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
    # Above the loading band and around the saving box in the top right
    # corner (shown while a run writes the player's profile, as the first
    # in a fresh home does): the monitor's thread shows both by the wall
    # clock, so on one run and not the other.
    for frame in a b; do
        "$check" --same "$out/lobby_$frame.png" "$out/lobby_${frame}_again.png" 0,0,0.75,0.8 || exit 1
        "$check" --same "$out/lobby_$frame.png" "$out/lobby_${frame}_again.png" 0,0.11,1,0.8 || exit 1
    done
    echo "e2e: every check passed"
    exit 0
fi
# The local avatar's intro looks at the mech bays while it rides its lift:
# the hangar's roof above them against the first bay's striped floor edge.
# Nothing in that view moves between the two frames (the few pixels that
# once changed there flickered on the frames' shading while the data lacked
# the graphics layer's default textures), so no moving region is checked.
"$check" "$out/lobby_a.png" "$out/lobby_b.png" 0,0,1,0.1 0.036,0.552,0.11,0.562 none || exit 1

echo "e2e: every check passed"
