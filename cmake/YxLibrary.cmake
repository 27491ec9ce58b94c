# One static library per source folder, and one test executable per library.
#
#   yx_add_library(<folder> [RECURSE] [WHOLE_ARCHIVE] [FOLDERS <sub>...] [DEPS <lib>...]
#                  [PUBLIC_LIBS <lib>...] [PRIVATE_LIBS <lib>...] [BENCH_LIBS <lib>...])
#
# <folder> is relative to src/ ("core", "platform/os", "game/rules"); the
# library is yx_<folder with / as _>. Sources are the folder's *.cpp (not its
# sub-folders, which are libraries of their own). Tests are tests/<folder>/*.cpp,
# built into <library>_tests and registered with CTest.
#
# RECURSE takes the sub-folders too (src/<folder>/**/*.cpp and
# tests/<folder>/**/*.cpp): they are folders for reading, one link unit, whose
# include order scripts/test checks. FOLDERS names the sub-folders (of src/
# and tests/) that belong to the library when others are libraries of their
# own ("events" of effects beside the library effects/data).
#
# WHOLE_ARCHIVE marks a library that holds static registrations: every target
# that links it keeps all of its objects, so registrations are never dropped.
# DEPS lists the yx_ libraries this one uses; dependencies point down the
# subsystem order, so each is defined before its users.
#
# PUBLIC_LIBS are outside libraries whose headers the library's own headers
# include: every user gets their include folders. PRIVATE_LIBS are outside
# libraries only its sources see (a platform layer over a middleware library
# keeps that library's types out of every engine header); users link them but
# cannot include them. The library's tests and its header check compile with
# them. BENCH_LIBS are linked, with their include folders, into the
# library's benchmark programs (bench/<library>_*.cpp), which may compare
# against the outside library itself. TEST_LOCK <gtest pattern> <lock> gives
# the library's tests (not its concurrency tests) that match the pattern a
# CTest RESOURCE_LOCK.

# A yx_ library must be defined before its users: linked plainly, a
# whole-archive library would lose its registrations without a sound.
#
# An object library (a test executable's support files) takes only the
# compile usage of its yx_ dependencies: its objects end up in executables
# that link the libraries themselves, and a whole archive named twice on one
# link line would define everything twice.
function(yx_link_deps target visibility)
  get_target_property(type ${target} TYPE)
  foreach(dep IN LISTS ARGN)
    if(type STREQUAL "OBJECT_LIBRARY" AND TARGET ${dep})
      target_include_directories(${target} ${visibility} $<TARGET_PROPERTY:${dep},INTERFACE_INCLUDE_DIRECTORIES>)
      target_compile_definitions(${target} ${visibility} $<TARGET_PROPERTY:${dep},INTERFACE_COMPILE_DEFINITIONS>)
      continue()
    endif()
    if(NOT TARGET ${dep} AND dep MATCHES "^yx_")
      message(FATAL_ERROR "${target} links ${dep}, which is not defined yet: "
                          "its add_subdirectory must come before the one of ${target}")
    elseif(TARGET ${dep})
      get_target_property(whole ${dep} YX_WHOLE_ARCHIVE)
    else()
      set(whole OFF)
    endif()
    if(whole)
      target_link_libraries(${target} ${visibility} "$<LINK_LIBRARY:WHOLE_ARCHIVE,${dep}>")
    else()
      target_link_libraries(${target} ${visibility} ${dep})
    endif()
  endforeach()
endfunction()

# Unity builds (YX_UNITY, the CI configurations): a target's sources are
# compiled in batches of up to YX_UNITY_BATCH files, each batch one unit that
# includes its files by their path relative to the batch file. For a build
# folder inside the checkout the batch text is then the same in every clone,
# so ccache keys stay shared between clones (CMake's own unity files name
# absolute paths), and no include path is added that a file could lean on. A batch of one file compiles
# the file itself. Files of one batch share a unit: names at namespace scope
# (anonymous namespaces and statics included) must not repeat between the
# files of one target, and a file leaves no macro defined. A class of one
# file may hold a member of that file's anonymous types: the warning meant
# for headers (-Wsubobject-linkage) would see every batched file as one.
#
#   yx_target_sources(<target> [BATCH <n>] <source>...)
#
# BATCH sets the most files of one batch (YX_UNITY_BATCH by default).
function(yx_target_sources target)
  set(sources ${ARGN})
  set(batch_size ${YX_UNITY_BATCH})
  list(LENGTH sources n)
  if(n GREATER 1)
    list(GET sources 0 first_arg)
    if(first_arg STREQUAL "BATCH")
      list(GET sources 1 batch_size)
      list(REMOVE_AT sources 0 1)
    endif()
  endif()
  if(NOT YX_UNITY)
    target_sources(${target} PRIVATE ${sources})
    return()
  endif()
  set(direct "")
  set(batched "")
  foreach(src IN LISTS sources)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    if(src MATCHES "\\.cpp$" AND NOT rel MATCHES "^\\.\\.")
      list(APPEND batched ${src})
    else()
      list(APPEND direct ${src})
    endif()
  endforeach()
  list(LENGTH batched count)
  if(count LESS 2)
    target_sources(${target} PRIVATE ${sources})
    return()
  endif()
  # Batches of even size, none above the batch size.
  math(EXPR batches "(${count} + ${batch_size} - 1) / ${batch_size}")
  set(units "")
  foreach(b RANGE 1 ${batches})
    math(EXPR first "(${b} - 1) * ${count} / ${batches}")
    math(EXPR last "${b} * ${count} / ${batches} - 1")
    if(first EQUAL last)
      list(GET batched ${first} only)
      list(APPEND units ${only})
      continue()
    endif()
    set(text "")
    set(unit_dir ${CMAKE_BINARY_DIR}/unity/${target})
    foreach(i RANGE ${first} ${last})
      list(GET batched ${i} src)
      file(RELATIVE_PATH rel ${unit_dir} ${src})
      string(APPEND text "#include \"${rel}\"\n")
      set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    endforeach()
    set(unit ${unit_dir}/batch_${b}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "${text}")
    set_source_files_properties(${unit} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "-Wno-subobject-linkage")
    list(APPEND units ${unit} ${batched})
  endforeach()
  list(REMOVE_DUPLICATES units)
  target_sources(${target} PRIVATE ${units} ${direct})
endfunction()

# Precompiled headers (YX_PCH, the CI builds). Most of a test batch's parse,
# and most of a header check's, is the standard library and the test
# framework, the same text in every unit: each is parsed once per build into
# a precompiled header that a set of targets shares (REUSE_FROM). The owner
# target compiles an empty file with the flags of its users, which a
# precompiled header needs to be taken (-Winvalid-pch with -Werror fails a
# unit that would parse the text instead). _REENTRANT (pkg-config's threads
# flag, which some libraries pass on) is defined in owner and users alike:
# the C library's headers test it, and g++ defines _GNU_SOURCE, which sets
# what it would.
set(YX_PCH_STD algorithm array atomic chrono cmath cstddef cstdint cstdio cstdlib cstring functional limits map
               memory mutex optional set span string string_view tuple type_traits unordered_map utility variant
               vector)

#   yx_add_pch(<name> <header>...): the owner target of a precompiled header.
function(yx_add_pch name)
  set(empty ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  file(CONFIGURE OUTPUT ${empty} CONTENT "// The precompiled header's owner compiles nothing of its own.\n")
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${empty})
  target_compile_definitions(${name} PRIVATE _REENTRANT)
  set(headers "")
  foreach(h IN LISTS ARGN)
    list(APPEND headers "<${h}>")
  endforeach()
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

#   yx_use_pch(<target> <owner>): the target's units start from the owner's header.
function(yx_use_pch target owner)
  if(YX_PCH AND TARGET ${owner})
    target_precompile_headers(${target} REUSE_FROM ${owner})
    target_compile_definitions(${target} PRIVATE _REENTRANT)
  endif()
endfunction()

# The owners of the header check's and the tests' precompiled headers.
# The header check's holds the standard library alone: a header still has to
# include every project header it uses, and a standard header missing from
# one is caught where it is not in this list (and by every source that
# includes the header first). The tests' holds the test framework too and is
# compiled at the tests' optimisation level.
function(yx_add_precompiled_headers)
  if(NOT YX_PCH)
    return()
  endif()
  yx_add_pch(yx_header_prelude ${YX_PCH_STD})
  add_dependencies(header_check yx_header_prelude)
  if(YX_BUILD_TESTS)
    yx_add_pch(yx_test_pch ${YX_PCH_STD} fstream sstream thread gtest/gtest.h)
    target_link_libraries(yx_test_pch PRIVATE GTest::gtest)
    target_compile_options(yx_test_pch PRIVATE $<$<CONFIG:Ci>:-O0>)
  endif()
endfunction()

# Every header compiles on its own, and twice in a row: one translation unit
# per header, built by the target header_check (not part of the default
# build; scripts/test builds it). A header compiles in its library's context,
# with the library's private libraries. The check only parses
# (-fsyntax-only through cmake/yx_syntax_only.sh, which leaves the empty
# object file the build expects): what it proves is that the header stands
# alone, which code generation adds nothing to.
function(yx_add_header_check lib private_libs)
  set(units "")
  foreach(header IN LISTS ARGN)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${header})
    set(unit ${CMAKE_BINARY_DIR}/header_check/${rel}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${rel}\"\n#include \"${rel}\"\n")
    list(APPEND units ${unit})
  endforeach()
  if(units)
    add_library(${lib}_header_check OBJECT EXCLUDE_FROM_ALL ${units})
    target_link_libraries(${lib}_header_check PRIVATE ${lib} ${private_libs})
    yx_use_pch(${lib}_header_check yx_header_prelude)
    set_target_properties(${lib}_header_check PROPERTIES
                          CXX_COMPILER_LAUNCHER "${PROJECT_SOURCE_DIR}/cmake/yx_syntax_only.sh;${CMAKE_CXX_COMPILER_LAUNCHER}")
    add_dependencies(header_check ${lib}_header_check)
    # The clang part of the check (cmake/YxClangCheck.cmake) parses in the
    # context of every library's check.
    set_property(GLOBAL APPEND PROPERTY YX_HEADER_CHECK_TARGETS ${lib}_header_check)
  endif()
endfunction()

# The test executables of a library that exist in this configuration: its
# main one, its concurrency one and the object library of their shared
# support files. Callers that give the tests data, definitions or libraries
# give them to each.
function(yx_test_targets lib out)
  set(found "")
  foreach(t IN ITEMS ${lib}_tests ${lib}_concurrency_tests ${lib}_test_support)
    if(TARGET ${t})
      list(APPEND found ${t})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The CTest tests of a GoogleTest executable, registered when CTest starts
# (cmake/yx_discover_tests.cmake): up to YX_TEST_BATCH neighbouring suites
# per test, run in one process by cmake/yx_run_suite.sh, or one test per case
# when CTest is filtered by name.
# Cases whose names contain "Concurrency" run apart under CONCURRENCY_LABEL;
# cases matching the GoogleTest pattern LOCK_PATTERN run apart under the
# CTest RESOURCE_LOCK LOCK.
function(yx_discover_tests target)
  cmake_parse_arguments(ARG "" "LABEL;CONCURRENCY_LABEL;LOCK_PATTERN;LOCK" "" ${ARGN})
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
  file(GENERATE OUTPUT ${base}_include.cmake CONTENT
"if(EXISTS [==[$<TARGET_FILE:${target}>]==])
  set(YX_TARGET [==[${target}]==])
  set(YX_EXE [==[$<TARGET_FILE:${target}>]==])
  set(YX_OUT_BASE [==[${base}]==])
  set(YX_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
  set(YX_RUNNER [==[${PROJECT_SOURCE_DIR}/cmake/yx_run_suite.sh]==])
  set(YX_LABEL [==[${ARG_LABEL}]==])
  set(YX_CONCURRENCY_LABEL [==[${ARG_CONCURRENCY_LABEL}]==])
  set(YX_LOCK_PATTERN [==[${ARG_LOCK_PATTERN}]==])
  set(YX_LOCK [==[${ARG_LOCK}]==])
  set(YX_SUITE_BATCH [==[${YX_TEST_BATCH}]==])
  set(YX_SUITE_ALONE [==[${YX_TEST_ALONE}]==])
  set(YX_COSTS [==[${PROJECT_SOURCE_DIR}/tests/ctest_costs.txt]==])
  include([==[${PROJECT_SOURCE_DIR}/cmake/yx_discover_tests.cmake]==])
else()
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()

# One test executable: registered with CTest, linked with the library, the
# test main and the support objects. Tests whose suite or name contains
# "Concurrency" carry the label <library>_concurrency; scripts/test runs those
# again under ThreadSanitizer (ctest -L takes a regular expression, so
# -L concurrency and -L <library> both select them). One label per test: a
# list here loses its separator on the way through test discovery. Outside
# libraries come from the calling yx_add_library's PRIVATE_LIBS and TEST_LIBS.
function(yx_add_test_executable target lib support concurrency)
  add_executable(${target})
  if(target IN_LIST YX_TEST_SMALL_BATCHES)
    yx_target_sources(${target} ${ARGN})
  else()
    yx_target_sources(${target} BATCH ${YX_TEST_UNITY_BATCH} ${ARGN})
  endif()
  yx_use_pch(${target} yx_test_pch)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  yx_link_deps(${target} PRIVATE ${lib})
  target_link_libraries(${target} PRIVATE yx_test_main ${ARG_PRIVATE_LIBS} ${ARG_TEST_LIBS})
  if(support)
    target_link_libraries(${target} PRIVATE ${support})
  endif()
  # Test code itself compiles without optimisation in the CI configuration:
  # half the compile time, the same sanitizers; the code under test keeps -O1.
  target_compile_options(${target} PRIVATE $<$<CONFIG:Ci>:-O0>)
  if(concurrency)
    yx_discover_tests(${target} LABEL ${lib} CONCURRENCY_LABEL ${lib}_concurrency)
  elseif(ARG_TEST_LOCK)
    # Tests whose names match the pattern share a CTest resource lock (fixed
    # ports of the machine, say), the others run as usual.
    list(GET ARG_TEST_LOCK 0 pattern)
    list(GET ARG_TEST_LOCK 1 resource)
    yx_discover_tests(${target} LABEL ${lib} LOCK_PATTERN "${pattern}" LOCK ${resource})
  else()
    yx_discover_tests(${target} LABEL ${lib})
  endif()
endfunction()

function(yx_add_library folder)
  cmake_parse_arguments(ARG "WHOLE_ARCHIVE;RECURSE" "" "FOLDERS;DEPS;PUBLIC_LIBS;PRIVATE_LIBS;BENCH_LIBS;TEST_LIBS;TEST_LOCK" ${ARGN})
  string(REPLACE "/" "_" suffix "${folder}")
  set(lib yx_${suffix})
  if(ARG_RECURSE)
    set(glob GLOB_RECURSE)
  else()
    set(glob GLOB)
  endif()
  file(${glob} sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  file(${glob} headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
  foreach(sub IN LISTS ARG_FOLDERS)
    file(GLOB sub_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/${sub}/*.cpp)
    file(GLOB sub_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/${sub}/*.h)
    list(APPEND sources ${sub_sources})
    list(APPEND headers ${sub_headers})
  endforeach()
  if(sources)
    add_library(${lib} STATIC ${headers})
    yx_target_sources(${lib} ${sources})
    set(vis PUBLIC)
  else()
    # Headers only, so far.
    add_library(${lib} INTERFACE ${headers})
    set(vis INTERFACE)
    set(ARG_WHOLE_ARCHIVE OFF)
  endif()
  target_include_directories(${lib} ${vis} ${PROJECT_SOURCE_DIR}/src)
  set_property(GLOBAL APPEND PROPERTY YX_LIBRARIES ${suffix})
  set_target_properties(${lib} PROPERTIES YX_WHOLE_ARCHIVE "${ARG_WHOLE_ARCHIVE}")
  yx_link_deps(${lib} ${vis} ${ARG_DEPS})
  if(ARG_PUBLIC_LIBS)
    target_link_libraries(${lib} ${vis} ${ARG_PUBLIC_LIBS})
  endif()
  if(ARG_PRIVATE_LIBS)
    if(NOT sources)
      message(FATAL_ERROR "${lib}: PRIVATE_LIBS needs sources that use them")
    endif()
    target_link_libraries(${lib} PRIVATE ${ARG_PRIVATE_LIBS})
  endif()
  if(ARG_BENCH_LIBS AND YX_BUILD_BENCH)
    # bench/ is configured after src/: link once every directory is read.
    # (A deferred call reads its variables late, so the values go in now.)
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY \"${PROJECT_SOURCE_DIR}\"
                   CALL yx_link_bench_libs ${lib} ${ARG_BENCH_LIBS})")
  endif()
  yx_add_header_check(${lib} "${ARG_PRIVATE_LIBS}" ${headers})

  if(YX_BUILD_TESTS)
    # Test files that mention "Concurrency" form <library>_concurrency_tests,
    # the rest <library>_tests; files not named *_test.cpp are support files
    # both share. The ThreadSanitizer build (YX_TSAN) makes the concurrency
    # executables alone.
    file(${glob} tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
    foreach(sub IN LISTS ARG_FOLDERS)
      file(GLOB sub_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/${sub}/*.cpp)
      list(APPEND tests ${sub_tests})
    endforeach()
    set(plain "")
    set(threaded "")
    set(support "")
    foreach(test_file IN LISTS tests)
      if(NOT test_file MATCHES "_test\\.cpp$")
        list(APPEND support ${test_file})
      else()
        file(STRINGS ${test_file} concurrency LIMIT_COUNT 1 REGEX "Concurrency")
        if(concurrency)
          list(APPEND threaded ${test_file})
        else()
          list(APPEND plain ${test_file})
        endif()
      endif()
    endforeach()
    if(YX_TSAN)
      set(plain "")
    endif()
    set(support_target "")
    if(support AND (plain OR threaded))
      set(support_target ${lib}_test_support)
      add_library(${support_target} OBJECT)
      if(support_target IN_LIST YX_TEST_SMALL_BATCHES)
        yx_target_sources(${support_target} ${support})
      else()
        yx_target_sources(${support_target} BATCH ${YX_TEST_UNITY_BATCH} ${support})
      endif()
      yx_use_pch(${support_target} yx_test_pch)
      target_include_directories(${support_target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
      yx_link_deps(${support_target} PRIVATE ${lib})
      target_link_libraries(${support_target} PRIVATE yx_test_main ${ARG_PRIVATE_LIBS} ${ARG_TEST_LIBS})
      target_compile_options(${support_target} PRIVATE $<$<CONFIG:Ci>:-O0>)
    endif()
    if(plain)
      yx_add_test_executable(${lib}_tests ${lib} "${support_target}" OFF ${plain})
    endif()
    if(threaded)
      yx_add_test_executable(${lib}_concurrency_tests ${lib} "${support_target}" ON ${threaded})
      add_dependencies(concurrency_tests ${lib}_concurrency_tests)
    endif()
  endif()
endfunction()

# Links the libraries after lib into every benchmark program whose library
# is lib. Deferred by yx_add_library until bench/ has been read.
function(yx_link_bench_libs lib)
  get_directory_property(targets DIRECTORY ${PROJECT_SOURCE_DIR}/bench BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    string(REGEX REPLACE "_bench$" "" name "${target}")
    yx_library_for_file(${name} owner)
    if(owner STREQUAL lib)
      target_link_libraries(${target} PRIVATE ${ARGN})
    endif()
  endforeach()
endfunction()

# The library a bench/ or fuzz/ program links, from its file name: the longest
# library name (without yx_) that is the whole name or starts it followed by
# '_'. bench/game_rules_spawn.cpp links yx_game_rules, not yx_game;
# bench/platform_physkit_rays.cpp links yx_platform_physkit. Empty when none.
function(yx_library_for_file name out)
  get_property(libs GLOBAL PROPERTY YX_LIBRARIES)
  set(best "")
  set(best_len 0)
  foreach(candidate IN LISTS libs)
    string(FIND "${name}_" "${candidate}_" at)
    string(LENGTH "${candidate}" len)
    if(at EQUAL 0 AND len GREATER best_len)
      set(best yx_${candidate})
      set(best_len ${len})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()
