# The header check's clang part. The fuzz build is clang's (Debian's clang
# 14), and clang 14 refuses some C++20 that GCC takes: parenthesised
# initialisation of an aggregate (`Pair<int32_t>(x, z)`), which it has only
# from clang 16. So where clang is installed and another compiler builds,
# header_check also parses with clang every header under src/ (one unit per
# top-level folder, in every library's context) and the sources that once
# built with GCC and not with clang 14; an error fails the check. A unit of
# every header would cost least, but two libraries declare a class template
# of one name (render/scene/data and object/text). Parse only, errors only,
# through cmake/yx_clang_syntax.sh and the compiler cache.
set(YX_CLANG_CHECKED_SOURCES
    ${PROJECT_SOURCE_DIR}/src/render/scene/scene_commands.cpp)

function(yx_add_clang_check)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  find_program(YX_CLANG_CXX NAMES clang++-14 clang++)
  if(NOT YX_CLANG_CXX)
    message(STATUS "clang++ is not installed: the header check parses with ${CMAKE_CXX_COMPILER_ID} alone")
    return()
  endif()
  file(GLOB tops LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/src/*)
  set(units "")
  foreach(top IN LISTS tops)
    if(NOT IS_DIRECTORY ${top})
      continue()
    endif()
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${top}/*.h)
    if(NOT headers)
      continue()
    endif()
    list(SORT headers)
    set(text "")
    foreach(header IN LISTS headers)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${header})
      string(APPEND text "#include \"${rel}\"\n")
    endforeach()
    get_filename_component(name ${top} NAME)
    set(unit ${CMAKE_BINARY_DIR}/clang_check/${name}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "${text}")
    list(APPEND units ${unit})
  endforeach()
  # The include folders and definitions of every library's header check
  # (its library, the libraries it links and its private ones), without
  # building any of them first.
  get_property(checks GLOBAL PROPERTY YX_HEADER_CHECK_TARGETS)
  add_library(yx_clang_check OBJECT EXCLUDE_FROM_ALL ${units} ${YX_CLANG_CHECKED_SOURCES})
  foreach(check IN LISTS checks)
    target_include_directories(yx_clang_check PRIVATE $<TARGET_PROPERTY:${check},INCLUDE_DIRECTORIES>)
    target_compile_definitions(yx_clang_check PRIVATE $<TARGET_PROPERTY:${check},COMPILE_DEFINITIONS>)
  endforeach()
  set_target_properties(yx_clang_check PROPERTIES
                        CXX_COMPILER_LAUNCHER
                        "${PROJECT_SOURCE_DIR}/cmake/yx_clang_syntax.sh;${YX_CLANG_CXX};${CMAKE_CXX_COMPILER};${CMAKE_CXX_COMPILER_LAUNCHER}")
  add_dependencies(header_check yx_clang_check)
endfunction()
