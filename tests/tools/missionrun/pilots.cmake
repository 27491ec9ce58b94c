# Plays the sample defense headless with scripted pilots and checks what
# the result lines say. Usage:
#   cmake -DTOOL=<missionrun> -DCASE=pilots|alike|playback|stand|walk|medals|siege|hangar -DOUT=<scratch folder> -P pilots.cmake
# pilots: "turret" and "idle" play mission 1 side by side (two processes),
#   so the case stays short on two cores: the turret wins with a Gold medal,
#   every enemy killed by its weapons and the headquarters untouched; the
#   idle pilot, stopped by the tick limit, has fired nothing and killed
#   nothing while the enemies hit the headquarters.
# alike: the turret's second play on a seed gives the same result line
#   (trace and state hashes included), and so does a two-player game of
#   turrets whichever player this machine is; --trace writes the trace.
# stand: the player's mech stands on the ground, not falling through it,
#   after the pilot's neutral start and after the patrol's throttle.
# walk: the grunts walk from their spawn markers towards the headquarters.
# medals: the turret wins on two seeds with different medals, the
#   headquarters' damage deciding: on seed 3 the second wave reaches it and
#   strikes it hard before it falls; in the strike, where one shot strikes
#   several raiders, there are no more hits than shots.
# playback: a recorded turret play is played back from its recording, every
#   tick agreeing, to the same result; a two-player game's too. A copy cut
#   three bytes short (inside its last slot or check) is refused: exit 4
#   and the log's line naming the byte where it fails.
# siege: the turret plays the siege: its acts, flock, emplacement, spawn
#   events and the warlord, whose shells strike and burn; the air raid's
#   bombs and the gas attack's housings hurt the player.
# hangar: every pilot plays the hangar mission on the sample level (three
#   processes side by side): each starts in the hangar, inside the start
#   trigger, and the mission opens on its own cutscene; the turret wins
#   untouched, the patrol walks out of the hangar and back and wins, and
#   the idle pilot's enemies walk through the hangar and destroy the
#   headquarters at its back.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})

# Runs missionrun with the arguments after NAME; the output's result line
# (and the playback verdict, if any) into NAME.
# A play stopped by its tick limit (exit 2) is a play too.
function(play name)
  execute_process(COMMAND ${TOOL} ${ARGN} --quiet RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0 AND NOT code EQUAL 2)
    message(FATAL_ERROR "missionrun ${ARGN}: exit ${code}\n${out}${err}")
  endif()
  string(REGEX MATCH "result [^\n]*" line "${out}")
  string(REGEX MATCH "playback [^\n]*" verdict "${out}")
  set(${name} "${line}" PARENT_SCOPE)
  set(${name}_playback "${verdict}" PARENT_SCOPE)
endfunction()

# Every enemy of a won play died by the players' weapons (Weapon_* kinds),
# the long rifle among them; a shot hits at most once, however many enemies
# it strikes.
function(weapon_kills name)
  if(NOT ${name} MATCHES "won .* spawned ([0-9]+) .* shots ([1-9][0-9]*) hits ([1-9][0-9]*) kills ([^ ]+) hqdamage ")
    message(FATAL_ERROR "not a won play with shots and hits:\n${${name}}")
  endif()
  set(spawned ${CMAKE_MATCH_1})
  if(CMAKE_MATCH_3 GREATER CMAKE_MATCH_2)
    message(FATAL_ERROR "more hits than shots:\n${${name}}")
  endif()
  string(REPLACE "," ";" kinds "${CMAKE_MATCH_4}")
  set(total 0)
  foreach(kind IN LISTS kinds)
    if(kind MATCHES "^Weapon_[A-Za-z]+:([0-9]+)$")
      math(EXPR total "${total} + ${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(NOT total EQUAL spawned OR NOT ${name} MATCHES " kills [^ ]*Weapon_Longbow:")
    message(FATAL_ERROR "not every enemy died by the players' weapons:\n${${name}}")
  endif()
endfunction()

function(expect line pattern)
  if(NOT line MATCHES "${pattern}")
    message(FATAL_ERROR "expected /${pattern}/ in:\n${line}")
  endif()
endfunction()

if(CASE STREQUAL "pilots")
  # Both plays at once; each writes its output to its own file.
  # The enemies walk some 300 m: the idle pilot's limit lets the first of
  # them reach the headquarters.
  set(args --map 1 --mission 1 --seed 7 --quiet)
  execute_process(COMMAND sh -c "\"$0\" \"$@\" --pilot turret > turret.out 2>&1 & \"$0\" \"$@\" --pilot idle --ticks 4000 > idle.out 2>&1; wait"
                          ${TOOL} ${args}
                  WORKING_DIRECTORY ${OUT})
  file(READ ${OUT}/turret.out turret)
  file(READ ${OUT}/idle.out idle)
  string(REGEX MATCH "result [^\n]*" turret "${turret}")
  string(REGEX MATCH "result [^\n]*" idle "${idle}")
  weapon_kills(turret)
  expect("${turret}" "pilot turret: won .* medal kMMT_Gold .* hqdamage 0 ")
  expect("${idle}" "pilot idle: unfinished .* shots 0 hits 0 kills - hqdamage [1-9][0-9]* ")
elseif(CASE STREQUAL "alike")
  play(turret --map 1 --mission 1 --seed 7 --pilot turret)
  play(again --map 1 --mission 1 --seed 7 --pilot turret)
  if(NOT turret STREQUAL again)
    message(FATAL_ERROR "two plays of the turret pilot on seed 7 part:\n${turret}\n${again}")
  endif()
  # The pilot's pads reach the game: its play is not the idle one's.
  play(idle --map 1 --mission 1 --seed 7 --pilot idle --ticks 300)
  string(REGEX MATCH "trace 0x[0-9A-F]+" idleTrace "${idle}")
  play(short --map 1 --mission 1 --seed 7 --pilot turret --ticks 300 --trace ${OUT}/short.trace)
  string(REGEX MATCH "trace 0x[0-9A-F]+" turretTrace "${short}")
  if(idleTrace STREQUAL turretTrace)
    message(FATAL_ERROR "the turret pilot played as the idle one:\n${idle}\n${short}")
  endif()
  # --trace writes the sync trace as text: the level's load, then each tick.
  file(READ ${OUT}/short.trace head LIMIT 262144)
  file(REMOVE ${OUT}/short.trace)
  expect("${head}" "^Loading level .*\n>>> SimTick  0x00000000 \n")
  play(zero --map 1 --mission 1 --seed 7 --players 2 --local-player 0 --pilot turret)
  play(one --map 1 --mission 1 --seed 7 --players 2 --local-player 1 --pilot turret)
  weapon_kills(zero)
  expect("${zero}" "players 2 local 0 hud no pilot turret: won ")
  string(REPLACE " local 1 " " local 0 " one "${one}")
  if(NOT zero STREQUAL one)
    message(FATAL_ERROR "a two-player game of turrets parts with the local player (--trace FILE writes each "
                        "play's trace, to find the first line where they part):\n${zero}\n${one}")
  endif()
elseif(CASE STREQUAL "playback")
  play(recorded --map 1 --mission 1 --seed 7 --pilot turret --record ${OUT}/defense.input)
  play(played --playback ${OUT}/defense.input)
  expect("${played_playback}" "^playback [0-9]+ ticks checked: every tick agreed with the recording$")
  # The same play: the result line but its pilot's name.
  string(REPLACE " pilot turret:" ":" recorded "${recorded}")
  if(NOT recorded STREQUAL played)
    message(FATAL_ERROR "the playback's result differs from the recorded play's:\n${recorded}\n${played}")
  endif()
  file(SIZE ${OUT}/defense.input size)
  math(EXPR cut "${size} - 3")
  execute_process(COMMAND head -c ${cut} ${OUT}/defense.input OUTPUT_FILE ${OUT}/cut.input RESULT_VARIABLE code)
  file(SIZE ${OUT}/cut.input cutSize)
  if(NOT code EQUAL 0 OR NOT cutSize EQUAL cut)
    message(FATAL_ERROR "the cut copy of the recording was not made (${cutSize} of ${cut} bytes)")
  endif()
  execute_process(COMMAND ${TOOL} --playback ${OUT}/cut.input --quiet RESULT_VARIABLE code OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT code EQUAL 4)
    message(FATAL_ERROR "the cut recording's playback: exit ${code}, not 4:\n${out}${err}")
  endif()
  string(CONCAT refused "Playback refused: the recording '[^'\n]*cut[.]input' is damaged at byte [0-9]+ of ${cut}, "
         "in recorded tick [0-9]+: (a slot|its tick check) runs past the end of the file")
  expect("${out}${err}" "${refused}")
  expect("${out}" "\nplayback [0-9]+ ticks checked: the recording is damaged and was refused\n")
  # Two players, recorded by the second: one process plays both back (as
  # player 0) from the recording's set-up.
  play(two --map 1 --mission 1 --seed 7 --players 2 --local-player 1 --pilot turret --ticks 500
       --record ${OUT}/two.input)
  play(twoPlayed --playback ${OUT}/two.input)
  expect("${twoPlayed_playback}" "^playback [0-9]+ ticks checked: every tick agreed with the recording$")
  expect("${twoPlayed}" " players 2 local 0 ")
  string(REPLACE " local 1 hud no pilot turret:" " local 0 hud no:" two "${two}")
  if(NOT two STREQUAL twoPlayed)
    message(FATAL_ERROR "the two-player playback's result differs from the recorded play's:\n${two}\n${twoPlayed}")
  endif()
elseif(CASE STREQUAL "stand")
  # Where player 0's mech is after tick AT of a patrol play: X, Y and Z
  # truncated to whole units.
  function(where name at)
    math(EXPR limit "${at} + 1")
    execute_process(COMMAND ${TOOL} --map 1 --mission 1 --seed 3 --pilot patrol --ticks ${limit} --where ${at} --quiet
                    OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT out MATCHES "tick ${at} player 0 at (-?[0-9]+)\\.[0-9]+ (-?[0-9]+)\\.[0-9]+ (-?[0-9]+)\\.[0-9]+")
      message(FATAL_ERROR "no position of player 0 after tick ${at}:\n${out}${err}")
    endif()
    set(${name} "${CMAKE_MATCH_1};${CMAKE_MATCH_2};${CMAKE_MATCH_3}" PARENT_SCOPE)
  endfunction()
  # The players start on the headquarters' rise, flat at 56; by tick 300
  # the patrol has walked down its slope, to the field's ground of 46 to
  # 56 (its hills and lanes).
  where(start 25)
  where(walked 300)
  list(GET start 1 y)
  if(y LESS 55 OR y GREATER 57)
    message(FATAL_ERROR "the mech is not on the rise (y 56) at the start: ${start}")
  endif()
  list(GET walked 1 y)
  if(y LESS 45 OR y GREATER 57)
    message(FATAL_ERROR "the mech is not on the ground (y 46 to 56) after its walk: ${walked}")
  endif()
elseif(CASE STREQUAL "walk")
  # The markers stand at z 230, the headquarters at z -40; the first wave's
  # first grunt joins near tick 270.
  execute_process(COMMAND ${TOOL} --map 1 --mission 1 --seed 7 --pilot idle --ticks 701 --where 700 --quiet
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT out MATCHES "tick 700 enemy [0-9]+ E2E_Grunt at -?[0-9]+\\.[0-9]+ [0-9.]+ (-?[0-9]+)\\.")
    message(FATAL_ERROR "no grunt after tick 700:\n${out}${err}")
  endif()
  if(CMAKE_MATCH_1 GREATER 220)
    message(FATAL_ERROR "the first grunt has not walked towards the headquarters:\n${out}")
  endif()
elseif(CASE STREQUAL "medals")
  play(gold --map 1 --mission 1 --seed 1 --pilot turret)
  # Its second wave fought at the headquarters outlasts the tool's default
  # limit.
  play(bronze --map 1 --mission 1 --seed 3 --pilot turret --ticks 9000)
  # The strike's first raiders come in a bunch: a long rifle's shot through
  # them, with its ricochets, strikes several.
  play(strike --map 1 --mission 2 --seed 7 --pilot turret)
  weapon_kills(gold)
  weapon_kills(bronze)
  weapon_kills(strike)
  expect("${gold}" " medal kMMT_Gold .* hqdamage ([0-9]|[1-9][0-9]|100) ")
  expect("${bronze}" " medal kMMT_Bronze .* hqdamage ([5-9][0-9][0-9]|1000) ")
elseif(CASE STREQUAL "siege")
  # The siege's enemies walk some 300 m, the warlord too: the air raid is
  # over before the first wave is, the last wave outlasts the tool's
  # default limit, and the warlord's timed fight gives the bronze medal.
  execute_process(COMMAND ${TOOL} --map 1 --mission 3 --seed 5 --pilot turret --ticks 9000 RESULT_VARIABLE code
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0 OR "${out}${err}" MATCHES "still referenced")
    message(FATAL_ERROR "missionrun siege: exit ${code}\n${out}${err}")
  endif()
  expect("${out}" "tick 0 act 1 of 3 begins\n.*tick [0-9]+ flock Flock_Gnats flies with [1-9][0-9]* agents\n.*tick [0-9]+ emplacement Turret_Picket stands\n.*spawn event AirRaidEvent begins\n.*spawn event AirRaidEvent ends\n.*act 2 of 3 begins\n.*spawn event GasAttackEvent begins\n.*act 3 of 3 begins [(]the last[)]\n.*spawned E2E_Warlord\n.*E2E_Warlord fires E2E_WarlordShell\n.*died E2E_Warlord by Weapon_[A-Za-z]+\n.*result map 1 mission 3 seed 5 players 1 local 0 hud no pilot turret: won .* medal kMMT_Bronze .* boss [1-9][0-9]*s ")
  # What the enemies' weapons did: the warlord's shell struck and set its
  # target burning, the air raid's bomb hurt the player it fell on and a gas
  # housing burst beside the player.
  expect("${out}" "tick [0-9]+ hurt [A-Za-z_]+ by E2E_WarlordShell of E2E_Warlord\n")
  expect("${out}" "tick [0-9]+ buff Scorch on [A-Za-z_]+ from E2E_Warlord\n")
  expect("${out}" "tick [0-9]+ hurt SlavePlayer by Event_Bomber of Event_Bomber\n")
  expect("${out}" "tick [0-9]+ hurt SlavePlayer by Event_GasSpigot of Event_GasSpigot\n")
elseif(CASE STREQUAL "hangar")
  set(args --map 1 --mission 4 --ticks 9000)
  execute_process(COMMAND sh -c "\"$0\" \"$@\" --seed 7 --pilot turret > turret.out 2>&1 & \"$0\" \"$@\" --seed 3 --pilot patrol > patrol.out 2>&1 & \"$0\" \"$@\" --seed 7 --pilot idle --where 3600 > idle.out 2>&1; wait"
                          ${TOOL} ${args}
                  WORKING_DIRECTORY ${OUT})
  foreach(pilot IN ITEMS turret patrol idle)
    file(READ ${OUT}/${pilot}.out ${pilot}_out)
    # The players start inside both volumes: a cutscene plays from the
    # first tick and the script hears of both arrivals. The one that ends
    # is the mission's own 4 s opening (at 30 ticks a second), not the
    # trigger's 2 s sample cutscene it replaces.
    expect("${${pilot}_out}" "\ntick 0 cutscene starts\n.*tick 0 script Sample/Hangar OnTriggerEntered StartCutscene\ntick 0 script Sample/Hangar OnTriggerEntered Hangar\n.*tick 1[0-9][0-9] cutscene ends\n")
    string(REGEX MATCH "result [^\n]*" ${pilot} "${${pilot}_out}")
  endforeach()
  weapon_kills(turret)
  expect("${turret}" "^result map 1 mission 4 seed 7 .* pilot turret: won .* medal kMMT_Gold .* hqdamage 0 ")
  weapon_kills(patrol)
  expect("${patrol}" " pilot patrol: won ")
  expect("${patrol_out}" "\ntick [0-9]+ script Sample/Hangar OnTriggerExited Hangar\n.*tick [0-9]+ script Sample/Hangar OnTriggerEntered Hangar\n")
  # The volume and the trigger say what they did: the hangar's climate and
  # audio environment pushed as the patrol comes in, dropped as it leaves.
  expect("${patrol_out}" "Cutscene trigger StartCutscene plays its cutscene 1 of [0-9]+\n")
  expect("${patrol_out}" "Environment Hangar: its climate, its audio environment \\(weight [0-9.]+\\)\n.*Environment Hangar: left\n.*Environment Hangar: its climate")
  expect("${idle}" " pilot idle: lost .* kills - hqdamage 1000 ")
  expect("${idle_out}" "\ntick [0-9]+ hurt HQ by E2E_[A-Za-z]+ of E2E_[A-Za-z]+\n")
  # The hangar's box spans x -160 to -80 and z 80 to 160: on their way to
  # the headquarters the enemies are in it.
  string(REGEX MATCHALL "tick 3600 enemy [0-9]+ E2E_[A-Za-z]+ at -(8[1-9]|9[0-9]|1[0-5][0-9])\\.[0-9]+ [0-9.]+ (8[1-9]|9[0-9]|1[0-5][0-9])\\." inside "${idle_out}")
  list(LENGTH inside count)
  if(count LESS 2)
    message(FATAL_ERROR "fewer than two enemies in the hangar at tick 3600:\n${idle_out}")
  endif()
else()
  message(FATAL_ERROR "CASE must be pilots, alike, playback, stand, walk, medals, siege or hangar")
endif()
