# Runs the game three times headless on the sample mission (map 1, mission
# 1: the lobby runs without lock-step and writes no checksums) with a fixed
# frame step, writing each tick's checksum: twice with what a machine may
# choose differently (the simulation's worker count, one processor, no
# audio, another volume, a filled heap where the allocator honours
# MALLOC_PERTURB_), which must give byte-identical files, and once with the
# headquarters nudged by one bit at the end of tick 100, which must differ
# from tick 101 on and not before. Each run starts from a user folder of its
# own, a new player's: the player's saved record is in its slot's set-up,
# so a run after another would start from what the first one saved.
# -D TEST_OXIL (the tests' copy with its switches), WORK (the build folder),
# OUT (a scratch folder).
include(${CMAKE_CURRENT_LIST_DIR}/run_oxil.cmake)
set(frames 200)
set(common -window -fixedstep -frames ${frames} -cfg "bSkipToLobby = true" -test-mission 1 1)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})

run_oxil(out code PROGRAM ${TEST_OXIL} ARGS ${common} -checksums ${OUT}/first.txt ENV HOME=${OUT}/first-home)
expect("code EQUAL 0" "the first run failed (exit ${code})" "${out}")

find_program(TASKSET taskset)
set(one_processor "")
if(TASKSET)
  set(one_processor ${TASKSET} -c 0)
endif()
run_oxil(out code PROGRAM ${one_processor} ${TEST_OXIL}
         ARGS -test-sim-workers 0 ${common} -cfg "masterVolume = 0.25" -checksums ${OUT}/second.txt
         ENV HOME=${OUT}/second-home SDL_AUDIODRIVER=none MALLOC_PERTURB_=165)
expect("code EQUAL 0" "the second run failed (exit ${code})" "${out}")

run_oxil(out code PROGRAM ${TEST_OXIL} ARGS -test-nudge 100 HQ ${common} -checksums ${OUT}/nudged.txt
         ENV HOME=${OUT}/nudged-home)
expect("code EQUAL 0" "the nudged run failed (exit ${code})" "${out}")
string(FIND "${out}" "HQ nudged at the end of tick 100" nudged)
expect("NOT nudged EQUAL -1" "the nudge did not happen" "${out}")

file(STRINGS ${OUT}/first.txt first)
file(STRINGS ${OUT}/second.txt second)
file(STRINGS ${OUT}/nudged.txt third)
list(LENGTH first ticks)
expect("ticks GREATER 140" "only ${ticks} ticks were written" "")
expect("first STREQUAL second" "the two runs' checksums differ" "")
# Ticks 0 to 100 start alike; tick 101 starts after the nudge.
list(SUBLIST first 0 101 before)
list(SUBLIST third 0 101 before_nudged)
expect("before STREQUAL before_nudged" "the nudged run differs before tick 101" "")
list(GET first 101 line)
list(GET third 101 nudged_line)
expect("NOT line STREQUAL nudged_line" "tick 101 does not show the nudge: ${line}" "")
string(REGEX MATCH "^101 " tick "${line}")
expect("tick" "line 101 is not tick 101: ${line}" "")
message(STATUS "${ticks} ticks alike; the nudge shows at '${nudged_line}' against '${line}'")
