# Records a traced game of the sample mission (map 1, mission 1), plays it
# back (every tick agrees, exit code 0), then plays it back with the pad of
# tick 60 altered (the playback stops at tick 60 with the first differing
# trace line, exit code 3), and refuses a recording of the version made
# before recordings carried checks. The lobby runs without lock-step: a
# recording asked of it is not made, and the log says so.
# -D OXIL (the tests' copy with its switches), WORK (the build folder), OUT (a
# scratch folder).
include(${CMAKE_CURRENT_LIST_DIR}/run_oxil.cmake)
file(MAKE_DIRECTORY ${OUT})
set(common -test-mission 1 1 -window -fixedstep -cfg "bSkipToLobby = true"
    -cfg "net = net or {} net.bEnableBackgroundChecksum = true")
file(REMOVE ${OUT}/game.input)

run_oxil(out code PROGRAM ${OXIL} ARGS ${common} -frames 120 -record ${OUT}/game.input)
expect("code EQUAL 0" "the recorded run failed (exit ${code})" "${out}")

run_oxil(out code PROGRAM ${OXIL} ARGS ${common} -frames 160 -playback ${OUT}/game.input)
string(REGEX MATCH "Playback agrees with the recording: [0-9]+ ticks checked" agreed "${out}")
expect("code EQUAL 0" "the clean playback ended with exit ${code}" "${out}")
expect("agreed" "the clean playback did not say that it agrees" "${out}")

file(COPY_FILE ${OUT}/game.input ${OUT}/altered.input)
execute_process(COMMAND ${CMAKE_COMMAND} -DFILE=${OUT}/altered.input -DTICK=60
                        -P ${CMAKE_CURRENT_LIST_DIR}/alter_recording.cmake RESULT_VARIABLE altered)
expect("altered EQUAL 0" "the recording could not be altered" "")
run_oxil(out code PROGRAM ${OXIL} ARGS ${common} -frames 160 -playback ${OUT}/altered.input)
expect("code EQUAL 3" "the altered playback ended with exit ${code}, not 3" "${out}")
string(REGEX MATCH
       "Playback desync in tick 60!  Recorded checksum=[0-9A-F]+, replayed checksum=[0-9A-F]+\nFirst differing trace line [0-9]+:\nrecorded: Input Message [^\n]*\nreplayed: Input Message [^\n]*\nThe playback stops here"
       stopped "${out}")
expect("stopped" "the altered playback did not stop at tick 60 with the differing line" "${out}")

execute_process(COMMAND sh -c "printf 'CPSM\\006\\000\\000\\000' > '${OUT}/old.input' && head -c 40 /dev/zero >> '${OUT}/old.input'")
run_oxil(out code PROGRAM ${OXIL} ARGS ${common} -frames 5 -playback ${OUT}/old.input)
string(FIND "${out}" "is a recording of version 6, made before recordings carried tick checks" refused)
expect("NOT refused EQUAL -1" "the old recording was not refused by name" "${out}")
execute_process(COMMAND sh -c "printf 'CPSM\\007\\000\\000\\000' > '${OUT}/v7.input' && head -c 40 /dev/zero >> '${OUT}/v7.input'")
run_oxil(out code PROGRAM ${OXIL} ARGS ${common} -frames 5 -playback ${OUT}/v7.input)
string(FIND "${out}" "is a recording of version 7, whose set-up is in an older form that this game no longer reads; record the game again (version 8)" refused7)
expect("NOT refused7 EQUAL -1" "the version-7 recording was not refused naming both versions" "${out}")

set(lobby -window -fixedstep -cfg "bSkipToLobby = true")
file(REMOVE ${OUT}/lobby.input)
run_oxil(out code PROGRAM ${OXIL} ARGS ${lobby} -frames 60 -record ${OUT}/lobby.input)
expect("code EQUAL 0" "the recorded lobby run failed (exit ${code})" "${out}")
string(FIND "${out}" "Level 4 runs without lock-step: nothing of it is recorded" unrecorded)
expect("NOT unrecorded EQUAL -1" "the lobby run did not say that it records nothing" "${out}")
expect("NOT EXISTS ${OUT}/lobby.input" "the lobby run wrote a recording" "${out}")
