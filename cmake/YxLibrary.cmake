# One static library per source folder, and one test executable per library.
#
#   yx_add_library(<folder> [RECURSE] [WHOLE_ARCHIVE] [DEPS <lib>...] [PUBLIC_LIBS <lib>...]
#                  [PRIVATE_LIBS <lib>...] [BENCH_LIBS <lib>...])
#
# <folder> is relative to src/ ("core", "platform/os", "game/rules"); the
# library is yx_<folder with / as _>. Sources are the folder's *.cpp (not its
# sub-folders, which are libraries of their own). Tests are tests/<folder>/*.cpp,
# built into <library>_tests and registered with CTest.
#
# RECURSE takes the sub-folders too (src/<folder>/**/*.cpp and
# tests/<folder>/**/*.cpp): they are folders for reading, one link unit, whose
# include order scripts/test checks.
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
# against the outside library itself.

# A yx_ library must be defined before its users: linked plainly, a
# whole-archive library would lose its registrations without a sound.
function(yx_link_deps target visibility)
  foreach(dep IN LISTS ARGN)
    if(TARGET ${dep})
      get_target_property(whole ${dep} YX_WHOLE_ARCHIVE)
    elseif(dep MATCHES "^yx_")
      message(FATAL_ERROR "${target} links ${dep}, which is not defined yet: "
                          "its add_subdirectory must come before the one of ${target}")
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

# Every header compiles on its own, and twice in a row: one translation unit
# per header, built by the target header_check (not part of the default
# build; scripts/test builds it). A header compiles in its library's context,
# with the library's private libraries.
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
    add_dependencies(header_check ${lib}_header_check)
  endif()
endfunction()

function(yx_add_library folder)
  cmake_parse_arguments(ARG "WHOLE_ARCHIVE;RECURSE" "" "DEPS;PUBLIC_LIBS;PRIVATE_LIBS;BENCH_LIBS;TEST_LIBS" ${ARGN})
  string(REPLACE "/" "_" suffix "${folder}")
  set(lib yx_${suffix})
  if(ARG_RECURSE)
    set(glob GLOB_RECURSE)
  else()
    set(glob GLOB)
  endif()
  file(${glob} sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  file(${glob} headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
  if(sources)
    add_library(${lib} STATIC ${sources} ${headers})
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
    file(${glob} tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
    if(YX_TSAN)
      # The ThreadSanitizer build runs only the concurrency tests: it compiles
      # the test files that hold one and the shared support files, not the rest.
      set(kept)
      foreach(test_file IN LISTS tests)
        if(NOT test_file MATCHES "_test\\.cpp$")
          list(APPEND kept ${test_file})
        else()
          file(STRINGS ${test_file} concurrency LIMIT_COUNT 1 REGEX "Concurrency")
          if(concurrency)
            list(APPEND kept ${test_file})
          endif()
        endif()
      endforeach()
      set(tests ${kept})
    endif()
    if(tests)
      add_executable(${lib}_tests ${tests})
      target_include_directories(${lib}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
      yx_link_deps(${lib}_tests PRIVATE ${lib})
      target_link_libraries(${lib}_tests PRIVATE yx_test_main ${ARG_PRIVATE_LIBS} ${ARG_TEST_LIBS})
      # Tests whose suite or name contains "Concurrency" carry the label
      # <library>_concurrency; scripts/test runs those again under
      # ThreadSanitizer (ctest -L takes a regular expression, so -L concurrency
      # and -L <library> both select them). One label only: a list here loses
      # its separator on the way through test discovery.
      gtest_discover_tests(${lib}_tests DISCOVERY_MODE PRE_TEST
                           TEST_FILTER "-*Concurrency*"
                           PROPERTIES LABELS "${lib}")
      gtest_discover_tests(${lib}_tests DISCOVERY_MODE PRE_TEST
                           TEST_FILTER "*Concurrency*"
                           PROPERTIES LABELS "${lib}_concurrency")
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
