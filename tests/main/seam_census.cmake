# The seam census against its lists: the game on the lobby (the tests' copy
# of oxil, which logs the census at a Game tick) and the sample mission
# (missionrun) each report their seams; a seam filled in either is filled.
# The unfilled ones must be exactly those that the seams chapter of the
# architecture notes (docs/architecture/seams.md) lists between its census
# markers: an unfilled seam off the list fails, and so
# does a listed seam that is filled (the list only shrinks). Every setter
# the seam tables name must be in the census (itself or its members) or on
# the list of what the census leaves out, so that a new seam cannot stay out
# of it unnoticed.
# -D TEST_OXIL, MISSIONRUN (the programs), WORK (the build folder), DOC (the
# architecture map, docs/ARCHITECTURE.md: its chapters are the files of
# architecture/ beside it).
cmake_policy(SET CMP0057 NEW)
include(${CMAKE_CURRENT_LIST_DIR}/lockstep/run_oxil.cmake)

# The names after label on the census line that starts with prefix.
function(census_names out_var output prefix label what)
  string(REGEX MATCH "${prefix}[^\n]*" line "${output}")
  expect("NOT line STREQUAL \"\"" "${what} printed no line \"${prefix}\"" "${output}")
  string(REGEX REPLACE "^.*${label}" "" names "${line}")
  string(STRIP "${names}" names)
  separate_arguments(names UNIX_COMMAND "${names}")
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

# The backticked names of the "- `name`: ..." lines between the markers.
function(listed_names out_var doc marker)
  string(REGEX MATCH "<!-- ${marker}: begin -->.*<!-- ${marker}: end -->" block "${doc}")
  expect("NOT block STREQUAL \"\"" "${SEAMS} has no list between its \"${marker}\" markers" "")
  string(REGEX MATCHALL "\n- `[^`]+`" entries "${block}")
  set(names "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^\n- `([^`]+)`$" "\\1" name "${entry}")
    list(APPEND names ${name})
  endforeach()
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

run_oxil(out code PROGRAM ${TEST_OXIL}
         ARGS -window -fixedstep -frames 150 -cfg "bSkipToLobby = true" -test-seams 60)
expect("code EQUAL 0" "the lobby run failed (exit ${code})" "${out}")
census_names(lobby "${out}" "Seam census: " "unfilled:" "the lobby run")
census_names(lobby_every "${out}" "Seam census names:" "names:" "the lobby run")

run_oxil(out code PROGRAM ${MISSIONRUN} ARGS --map 1 --mission 1 --seed 7 --ticks 200 --seams 100)
expect("code EQUAL 0 OR code EQUAL 2" "the mission run failed (exit ${code})" "${out}")
census_names(mission "${out}" "Seam census: " "unfilled:" "the mission run")
census_names(mission_every "${out}" "Seam census names:" "names:" "the mission run")

# Unfilled: unfilled in each program that has the seam.
set(unfilled "")
foreach(name IN LISTS lobby)
  if(name IN_LIST mission OR NOT name IN_LIST mission_every)
    list(APPEND unfilled ${name})
  endif()
endforeach()
foreach(name IN LISTS mission)
  if(NOT name IN_LIST lobby_every)
    list(APPEND unfilled ${name})
  endif()
endforeach()
set(every ${lobby_every} ${mission_every})
list(REMOVE_DUPLICATES every)

get_filename_component(doc_dir ${DOC} DIRECTORY)
set(SEAMS ${doc_dir}/architecture/seams.md)
file(READ ${SEAMS} seams_doc)
listed_names(listed "${seams_doc}" "seam census")
listed_names(outside "${seams_doc}" "seam census leaves out")
# The map and every chapter, for the rows that name their setter.
file(READ ${DOC} doc)
file(GLOB chapters ${doc_dir}/architecture/*.md)
foreach(chapter IN LISTS chapters)
  file(READ ${chapter} text)
  string(APPEND doc "\n${text}")
endforeach()

set(problems "")
foreach(name IN LISTS unfilled)
  if(NOT name IN_LIST listed)
    string(APPEND problems "\n  ${name} is unfilled and not listed (fill it, or list it with the subsystem that fills it)")
  endif()
endforeach()
foreach(name IN LISTS listed)
  if(NOT name IN_LIST unfilled)
    string(APPEND problems "\n  ${name} is listed but filled, or not a seam of the census (take it off the list)")
  endif()
endforeach()

# The setters of the seam tables: the rows of the seams chapter before its
# census ("| `header` | `Setter` ...") and the rows anywhere in the notes that
# name theirs after the header ("| `header` (`Setter`) | ...").
# (Brackets and semicolons would bend CMake's list splitting.)
string(REGEX REPLACE "[][;]" " " doc "${doc}")
string(REGEX REPLACE "[][;]" " " seams_doc "${seams_doc}")
string(FIND "${seams_doc}" "\n## The seam census\n" census_at)
expect("census_at GREATER 0" "${SEAMS} has no section \"The seam census\"" "")
string(SUBSTRING "${seams_doc}" 0 ${census_at} seams_section)
string(REGEX MATCHALL "\n\\| `[^`|]+` \\| `[^|\n]*" rows "${seams_section}")
string(REGEX MATCHALL "\n\\| `[^`|]+` \\(`[^`]+`[^|\n]*" named_rows "${doc}")
list(APPEND rows ${named_rows})
foreach(row IN LISTS rows)
  if(row MATCHES "^\n\\| `[^`|]+` \\(`([^`]+)`\\)")
    set(setter "${CMAKE_MATCH_1}")
  elseif(row MATCHES "^\n\\| `[^`|]+` \\| `([^`]+)`")
    set(setter "${CMAKE_MATCH_1}")
  else()
    continue()
  endif()
  string(REPLACE "()" "" setter "${setter}")
  if(setter IN_LIST every OR setter IN_LIST outside)
    continue()
  endif()
  set(members "${every}")
  list(FILTER members INCLUDE REGEX "^${setter}\\.")
  if(members STREQUAL "")
    string(APPEND problems "\n  ${setter} (a seam table's row) is neither in the census nor on the list of what it leaves out")
  endif()
endforeach()
foreach(name IN LISTS outside)
  if(name IN_LIST every)
    string(APPEND problems "\n  ${name} is in the census and on the list of what it leaves out")
  endif()
endforeach()
expect("problems STREQUAL \"\"" "the seam census differs from its lists:${problems}" "lobby: ${lobby}\nmission: ${mission}")
