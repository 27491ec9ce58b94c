# Registers the CTest tests of one GoogleTest executable when CTest starts
# (included from the executable's entry in TEST_INCLUDE_FILES, written by
# yx_discover_tests in cmake/YxLibrary.cmake, which sets the YX_* variables).
#
# A test is normally a few neighbouring suites run in one process
# (cmake/yx_run_suite.sh; YX_SUITE_BATCH, the cache's YX_TEST_BATCH, suites at
# most): a sanitised test program takes far longer to start than most suites
# take to run. Suites with a label or lock of their own, and suites that
# tests/ctest_costs.txt shows to be long (YX_SUITE_ALONE seconds), run apart.
# A CTest run filtered by name (-R, -E) registers every case as a test of its
# own instead, so that `ctest -R Suite.Case` runs just that case as it always
# did; YX_TEST_CASES=1 or =0 in the environment forces either form.
#
# The registrations are cached beside the executable and remade when it, this
# script or tests/ctest_costs.txt is newer.

# A GoogleTest pattern (one, with * and ?) as an anchored regular expression.
function(_yx_glob_regex glob out)
  string(REGEX REPLACE "([][.+^$(){}|\\\\])" "\\\\\\1" rx "${glob}")
  string(REPLACE "*" ".*" rx "${rx}")
  string(REPLACE "?" "." rx "${rx}")
  set(${out} "^${rx}$" PARENT_SCOPE)
endfunction()

# The batch of suites gathered so far as one test (a macro: it writes the
# caller's _yx_script and empties the batch).
macro(_yx_add_batch)
  set(_yx_name "${_yx_prefix}.${_yx_batch_first}")
  if(_yx_batch_n GREATER 1)
    string(APPEND _yx_name "..${_yx_batch_last}")
  endif()
  string(APPEND _yx_script
         "add_test([==[${_yx_name}]==] [==[${YX_RUNNER}]==] [==[${YX_EXE}]==] [==[${_yx_batch_filter}]==])\n"
         "set_tests_properties([==[${_yx_name}]==] PROPERTIES WORKING_DIRECTORY [==[${YX_WORKDIR}]==] "
         "LABELS [==[${YX_LABEL}]==])\n")
  set(_yx_batch_filter "")
  set(_yx_batch_n 0)
endmacro()

# In a function: the names below stay out of the other executables' scope.
function(_yx_discover)
  set(_yx_mode suites)
  if(DEFINED ENV{YX_TEST_CASES})
    if("$ENV{YX_TEST_CASES}")
      set(_yx_mode cases)
    endif()
  elseif(EXISTS /proc/self/cmdline)
    file(STRINGS /proc/self/cmdline _yx_args)
    foreach(_yx_arg IN LISTS _yx_args)
      if(_yx_arg MATCHES "^(-R|-E|--tests-regex|--exclude-regex)$")
        set(_yx_mode cases)
      endif()
    endforeach()
  endif()

  if(_yx_mode STREQUAL "suites")
    set(_yx_mode "suites${YX_SUITE_BATCH}")
  endif()
  set(_yx_file "${YX_OUT_BASE}_${_yx_mode}.cmake")
  if(EXISTS "${_yx_file}" AND "${_yx_file}" IS_NEWER_THAN "${YX_EXE}" AND
     "${_yx_file}" IS_NEWER_THAN "${_yx_script_file}" AND
     (NOT EXISTS "${YX_COSTS}" OR "${_yx_file}" IS_NEWER_THAN "${YX_COSTS}"))
    include("${_yx_file}")
    return()
  endif()

  execute_process(COMMAND "${YX_EXE}" --gtest_list_tests
                  WORKING_DIRECTORY "${YX_WORKDIR}"
                  TIMEOUT 120
                  OUTPUT_VARIABLE _yx_list
                  ERROR_VARIABLE _yx_list_errors
                  RESULT_VARIABLE _yx_rc)
  if(NOT _yx_rc EQUAL 0)
    # A test that fails and shows why, rather than a CTest that stops.
    add_test("${YX_TARGET}.ListTests" "${YX_EXE}" --gtest_list_tests)
    set_tests_properties("${YX_TARGET}.ListTests" PROPERTIES LABELS "${YX_LABEL}")
    return()
  endif()

  # Drop the parameter comments ("  # GetParam() = ..."), which may hold any
  # character, then split into lines.
  string(REGEX REPLACE "  +#[^\n]*" "" _yx_list "${_yx_list}")
  string(REPLACE ";" "" _yx_list "${_yx_list}")
  string(REPLACE "\n" ";" _yx_lines "${_yx_list}")

  if(YX_CONCURRENCY_LABEL)
    _yx_glob_regex("*Concurrency*" _yx_conc_rx)
  endif()
  if(YX_LOCK_PATTERN)
    _yx_glob_regex("${YX_LOCK_PATTERN}" _yx_lock_rx)
  endif()

  # Each case goes to a group of its suite: the concurrency cases, the cases
  # under the resource lock, or the rest. Groups keep the order of the list.
  set(_yx_groups "")
  set(_yx_suite "")
  foreach(_yx_line IN LISTS _yx_lines)
    if(_yx_line MATCHES "^([^ ]+)\\.$")
      set(_yx_suite "${CMAKE_MATCH_1}")
      string(MD5 _yx_sid "${_yx_suite}")
      set(_yx_count_${_yx_sid} 0)
    elseif(_yx_line MATCHES "^  ([^ ]+)$" AND NOT _yx_suite STREQUAL "")
      set(_yx_full "${_yx_suite}.${CMAKE_MATCH_1}")
      set(_yx_kind rest)
      if(YX_CONCURRENCY_LABEL AND _yx_full MATCHES "${_yx_conc_rx}")
        set(_yx_kind concurrency)
      elseif(YX_LOCK_PATTERN AND _yx_full MATCHES "${_yx_lock_rx}")
        set(_yx_kind lock)
      endif()
      set(_yx_group "${_yx_sid}__${_yx_kind}")
      if(NOT DEFINED _yx_cases_${_yx_group})
        list(APPEND _yx_groups "${_yx_group}")
        set(_yx_suite_${_yx_group} "${_yx_suite}")
        set(_yx_kind_${_yx_group} "${_yx_kind}")
      endif()
      list(APPEND _yx_cases_${_yx_group} "${_yx_full}")
      math(EXPR _yx_count_${_yx_sid} "${_yx_count_${_yx_sid}} + 1")
    endif()
  endforeach()

  # Suite names repeat between programs (a library's plain and concurrency
  # tests, shared fixtures): each test's name starts with its program's.
  string(REGEX REPLACE "^yx_(.*)_tests$" "\\1" _yx_prefix "${YX_TARGET}")
  set(_yx_script "")
  # Suites the kept costs (tests/ctest_costs.txt, seconds on the machine that
  # wrote them) show to take YX_SUITE_ALONE seconds or more run as tests of
  # their own: a batch of long suites would hold one processor to the end.
  set(_yx_alone "")
  if(EXISTS "${YX_COSTS}")
    file(STRINGS "${YX_COSTS}" _yx_costs REGEX "^${_yx_prefix}\\.[^. ]+ ")
    foreach(_yx_cost IN LISTS _yx_costs)
      if(_yx_cost MATCHES "^[^.]+\\.([^. ]+) [0-9]+ ([0-9]+)" AND CMAKE_MATCH_2 GREATER_EQUAL YX_SUITE_ALONE)
        list(APPEND _yx_alone "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endif()
  set(_yx_batch_filter "")
  set(_yx_batch_first "")
  set(_yx_batch_last "")
  set(_yx_batch_n 0)
  if(NOT YX_SUITE_ALONE GREATER 0)
    set(YX_SUITE_ALONE 10)
  endif()
  if(NOT YX_SUITE_BATCH GREATER 0)
    set(YX_SUITE_BATCH 1)
  endif()
  foreach(_yx_group IN LISTS _yx_groups)
    set(_yx_suite "${_yx_suite_${_yx_group}}")
    set(_yx_kind "${_yx_kind_${_yx_group}}")
    string(MD5 _yx_sid "${_yx_suite}")
    set(_yx_props "WORKING_DIRECTORY [==[${YX_WORKDIR}]==] LABELS [==[${YX_LABEL}]==]")
    if(_yx_kind STREQUAL "concurrency")
      set(_yx_props "WORKING_DIRECTORY [==[${YX_WORKDIR}]==] LABELS [==[${YX_CONCURRENCY_LABEL}]==]")
    elseif(_yx_kind STREQUAL "lock")
      string(APPEND _yx_props " RESOURCE_LOCK [==[${YX_LOCK}]==]")
    endif()
    if(_yx_mode STREQUAL "cases")
      foreach(_yx_case IN LISTS _yx_cases_${_yx_group})
        string(APPEND _yx_script
               "add_test([==[${_yx_prefix}.${_yx_case}]==] [==[${YX_EXE}]==] [==[--gtest_filter=${_yx_case}]==])\n"
               "set_tests_properties([==[${_yx_prefix}.${_yx_case}]==] PROPERTIES ${_yx_props} "
               "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
      endforeach()
      continue()
    endif()
    # A suite whose cases all share one group runs as "<program>.Suite"; one
    # split between groups runs its rest under that name and each other group
    # as "<program>.Suite.<pattern>", the cases named one by one in the filter.
    # <program> is the test program's name without yx_ and _tests.
    list(LENGTH _yx_cases_${_yx_group} _yx_n)
    if(_yx_n EQUAL _yx_count_${_yx_sid})
      set(_yx_filter "${_yx_suite}.*")
    else()
      string(REPLACE ";" ":" _yx_filter "${_yx_cases_${_yx_group}}")
    endif()
    # The suites of no group of their own (no label or lock apart) share a
    # process with their neighbours, up to YX_SUITE_BATCH suites a test,
    # named "<program>.<first suite>..<last suite>": a start of a sanitised
    # program costs more than most suites take to run.
    list(FIND _yx_alone "${_yx_suite}" _yx_alone_at)
    if(NOT _yx_mode STREQUAL "cases" AND _yx_kind STREQUAL "rest" AND YX_SUITE_BATCH GREATER 1 AND
       _yx_alone_at EQUAL -1)
      if(_yx_batch_n EQUAL 0)
        set(_yx_batch_first "${_yx_suite}")
        set(_yx_batch_filter "${_yx_filter}")
      else()
        string(APPEND _yx_batch_filter ":${_yx_filter}")
      endif()
      set(_yx_batch_last "${_yx_suite}")
      math(EXPR _yx_batch_n "${_yx_batch_n} + 1")
      if(_yx_batch_n EQUAL YX_SUITE_BATCH)
        _yx_add_batch()
      endif()
      continue()
    endif()
    set(_yx_name "${_yx_prefix}.${_yx_suite}")
    if(NOT _yx_n EQUAL _yx_count_${_yx_sid} AND _yx_kind STREQUAL "concurrency")
      set(_yx_name "${_yx_name}.*Concurrency*")
    elseif(NOT _yx_n EQUAL _yx_count_${_yx_sid} AND _yx_kind STREQUAL "lock")
      set(_yx_name "${_yx_name}.${YX_LOCK_PATTERN}")
    endif()
    string(APPEND _yx_script
           "add_test([==[${_yx_name}]==] [==[${YX_RUNNER}]==] [==[${YX_EXE}]==] [==[${_yx_filter}]==])\n"
           "set_tests_properties([==[${_yx_name}]==] PROPERTIES ${_yx_props})\n")
  endforeach()
  if(_yx_batch_n GREATER 0)
    _yx_add_batch()
  endif()

  file(WRITE "${_yx_file}" "${_yx_script}")
  include("${_yx_file}")
endfunction()

set(_yx_script_file "${CMAKE_CURRENT_LIST_FILE}")
_yx_discover()
