# The seam census against its list: the game on the lobby (the tests' copy
# of oxil, which logs the census line at a Game tick) and the sample mission
# (missionrun) each report their unfilled seams; a seam filled in either is
# filled. The unfilled ones must be exactly those that docs/ARCHITECTURE.md
# lists between its census markers: an unfilled seam off the list fails, and
# so does a listed seam that is filled (the list only shrinks).
# -D TEST_OXIL, MISSIONRUN (the programs), WORK (the build folder), DOC (the
# architecture document).
cmake_policy(SET CMP0057 NEW)
include(${CMAKE_CURRENT_LIST_DIR}/lockstep/run_oxil.cmake)

# The unfilled names of the census line in output, into out_var.
function(unfilled_seams out_var output what)
  string(REGEX MATCH "Seam census: [0-9]+ seams, [0-9]+ unfilled:[^\n]*" line "${output}")
  expect("NOT line STREQUAL \"\"" "${what} printed no census line" "${output}")
  string(REGEX REPLACE "^.*unfilled:" "" names "${line}")
  string(STRIP "${names}" names)
  separate_arguments(names UNIX_COMMAND "${names}")
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

run_oxil(out code PROGRAM ${TEST_OXIL}
         ARGS -window -fixedstep -frames 150 -cfg "bSkipToLobby = true" -test-seams 60)
expect("code EQUAL 0" "the lobby run failed (exit ${code})" "${out}")
unfilled_seams(lobby "${out}" "the lobby run")

run_oxil(out code PROGRAM ${MISSIONRUN} ARGS --map 1 --mission 1 --seed 7 --ticks 200 --seams 100)
expect("code EQUAL 0 OR code EQUAL 2" "the mission run failed (exit ${code})" "${out}")
unfilled_seams(mission "${out}" "the mission run")

set(unfilled "")
foreach(name IN LISTS lobby)
  if(name IN_LIST mission)
    list(APPEND unfilled ${name})
  endif()
endforeach()

file(READ ${DOC} doc)
string(REGEX MATCH "<!-- seam census: begin -->.*<!-- seam census: end -->" block "${doc}")
expect("NOT block STREQUAL \"\"" "${DOC} has no census list between its markers" "")
string(REGEX MATCHALL "\n- `[^`]+`" entries "${block}")
set(listed "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^\n- `([^`]+)`$" "\\1" name "${entry}")
  list(APPEND listed ${name})
endforeach()

set(problems "")
foreach(name IN LISTS unfilled)
  if(NOT name IN_LIST listed)
    string(APPEND problems "\n  ${name} is unfilled and not listed (fill it, or list it with the subsystem that fills it)")
  endif()
endforeach()
foreach(name IN LISTS listed)
  if(NOT name IN_LIST unfilled)
    string(APPEND problems "\n  ${name} is listed but filled (take it off the list)")
  endif()
endforeach()
expect("problems STREQUAL \"\"" "the seam census differs from its list:${problems}" "lobby: ${lobby}\nmission: ${mission}")
