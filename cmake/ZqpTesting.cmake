# GoogleTest and GoogleMock from the distribution's sources, built with the
# project's toolchain (native or mingw-w64), and helpers to add test programs.
#
# Every GoogleTest case is a CTest entry of its own, <entry>.<Suite>.<Case>
# (<entry>: the program's name unless given), run as a process of its own:
# `ctest -R frame_tests` runs one program's cases, `ctest -R
# frame_tests.Gate.NullHandle` one case. The cases are listed when the program
# is built (gtest_discover_tests, POST_BUILD), so CTest starts no program to
# learn them and a failed listing fails the build.

set(ZQP_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest source tree")
if(NOT EXISTS ${ZQP_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${ZQP_GTEST_SOURCE_DIR} "
                      "(Debian: apt-get install googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${ZQP_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

set(ZQP_TEST_TIMEOUT 600)

if(CMAKE_CROSSCOMPILING AND ZQP_PLATFORM STREQUAL "windows")
  get_filename_component(_zqp_wine_dir "${CMAKE_CROSSCOMPILING_EMULATOR}" DIRECTORY)
  find_program(ZQP_WINESERVER NAMES wineserver wineserver64 PATHS ${_zqp_wine_dir}
               NO_CMAKE_FIND_ROOT_PATH)

  # The test programs run through a launcher (cmake/wine_launcher.sh.in): a
  # test goes to Wine as it is, the listing of a program's cases while it is
  # built to the discovery prefix, one at a time, checked and retried.
  set(ZQP_WINE "${CMAKE_CROSSCOMPILING_EMULATOR}")
  set(ZQP_WINE_DISCOVERY_PREFIX ${CMAKE_BINARY_DIR}/wine-discovery/prefix)
  set(ZQP_WINE_LAUNCHER ${CMAKE_BINARY_DIR}/wine-discovery/launch)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine_launcher.sh.in ${ZQP_WINE_LAUNCHER} @ONLY)

  # zqp_wine_session(<fixture> <prefix> <environment> [FRESH])
  # Tests <fixture>_begin and <fixture>_end, the setup and cleanup of the
  # fixture that every test in the prefix requires (cmake/wine_session.cmake:
  # one Wine session for all of them, begun before the first and ended after
  # the last). The tests of the session get <environment>.
  function(zqp_wine_session fixture prefix environment)
    set(fresh OFF)
    if("FRESH" IN_LIST ARGN)
      set(fresh ON)
    endif()
    foreach(step begin end)
      add_test(NAME ${fixture}_${step}
               COMMAND ${CMAKE_COMMAND} -DSTEP=${step} -DPREFIX=${prefix} -DFRESH=${fresh}
                       -DWINE=${CMAKE_CROSSCOMPILING_EMULATOR} -DWINESERVER=${ZQP_WINESERVER}
                       -P ${PROJECT_SOURCE_DIR}/cmake/wine_session.cmake)
      set_tests_properties(${fixture}_${step} PROPERTIES ENVIRONMENT "${environment}"
                           TIMEOUT ${ZQP_TEST_TIMEOUT})
    endforeach()
    set_tests_properties(${fixture}_begin PROPERTIES FIXTURES_SETUP ${fixture})
    set_tests_properties(${fixture}_end PROPERTIES FIXTURES_CLEANUP ${fixture})
    set_property(GLOBAL PROPERTY ZQP_WINE_SESSION_ENVIRONMENT_${fixture} "${environment}")
  endfunction()

  # Tests run under Wine in a prefix of the build tree, in one Wine session.
  set(ZQP_WINE_ENV "WINEDEBUG=-all;WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEDLLOVERRIDES=mscoree,mshtml=")
  zqp_wine_session(wine ${CMAKE_BINARY_DIR}/wineprefix "${ZQP_WINE_ENV}")
endif()

# zqp_add_test(<name> SOURCES <files...> [LIBS <libs...>] [<zqp_discover_tests options>])
# A GoogleTest program linked with the library and the simulator, each of its
# cases a CTest entry.
function(zqp_add_test name)
  cmake_parse_arguments(ARG "" "${_ZQP_DISCOVER_VALUES}" "SOURCES;LIBS;${_ZQP_DISCOVER_LISTS}"
                        ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  zqp_target_defaults(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE zqp_test_support zqp_sim zqp_core zqp_internal GTest::gmock_main
                        ${ARG_LIBS})
  set(options "")
  foreach(option ${_ZQP_DISCOVER_VALUES} ${_ZQP_DISCOVER_LISTS})
    if(DEFINED ARG_${option})
      list(APPEND options ${option} ${ARG_${option}})
    endif()
  endforeach()
  zqp_discover_tests(${name} ${options} ${ARG_UNPARSED_ARGUMENTS})
endfunction()

# zqp_discover_tests(<target> [NAME <entry>] [FILTER <pattern>] [LABELS <labels...>]
#                    [SESSION <fixture>] [FIXTURES <fixtures...>] [RESOURCE_LOCK <names...>]
#                    [ENVIRONMENT <VAR=value...>] [STATE_FOLDERS <folder>])
# Every case of the GoogleTest program <target> that matches FILTER (all
# when not given) as the CTest entry <entry>.<Suite>.<Case>, with the
# labels, required fixtures, resource locks and environment given, the
# timeout ZQP_TEST_TIMEOUT and the folder of the calling CMakeLists.txt's
# build as its working folder. In the Windows build a case runs under Wine in
# the session SESSION (`wine` when not given: zqp_wine_session), with its
# environment. With STATE_FOLDERS, each entry's ZQP_SIM_STATE_DIR is a folder
# of its own under <folder>, named after the entry.
set(_ZQP_DISCOVER_VALUES NAME FILTER SESSION STATE_FOLDERS)
set(_ZQP_DISCOVER_LISTS LABELS FIXTURES RESOURCE_LOCK ENVIRONMENT)
function(zqp_discover_tests target)
  cmake_parse_arguments(ARG "" "${_ZQP_DISCOVER_VALUES}" "${_ZQP_DISCOVER_LISTS}" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zqp_discover_tests(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_NAME)
    set(ARG_NAME ${target})
  endif()
  set(fixtures ${ARG_FIXTURES})
  set(environment ${ARG_ENVIRONMENT})
  if(ZQP_WINE_LAUNCHER)
    if(NOT ARG_SESSION)
      set(ARG_SESSION wine)
    endif()
    get_property(session_environment GLOBAL PROPERTY ZQP_WINE_SESSION_ENVIRONMENT_${ARG_SESSION})
    if(NOT session_environment)
      message(FATAL_ERROR "zqp_discover_tests(${target}): no Wine session ${ARG_SESSION}")
    endif()
    list(PREPEND fixtures ${ARG_SESSION})
    list(PREPEND environment ${session_environment})
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR ${ZQP_WINE_LAUNCHER})
  endif()

  # The list of the entries discovered, which the properties file below reads.
  string(MAKE_C_IDENTIFIER "ZQP_TESTS_${ARG_NAME}" list)
  set(filter "")
  if(ARG_FILTER)
    set(filter TEST_FILTER ${ARG_FILTER})
  endif()
  # The Windows build's listings wait for each other (wine_launcher.sh.in).
  set(timeout 120)
  if(ZQP_WINE_LAUNCHER)
    set(timeout 1800)
  endif()
  # NO_PRETTY_VALUES: an entry is named after the case as GoogleTest lists it,
  # never after its printed parameter.
  gtest_discover_tests(${target} TEST_PREFIX "${ARG_NAME}." TEST_LIST ${list} ${filter}
                       NO_PRETTY_TYPES NO_PRETTY_VALUES DISCOVERY_MODE POST_BUILD
                       DISCOVERY_TIMEOUT ${timeout} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

  # The entries' properties, set when CTest reads the entries (after the
  # discovered ones), written out whole: gtest_discover_tests' PROPERTIES would
  # split a list value (an environment, two fixtures) into separate words.
  set(properties TIMEOUT ${ZQP_TEST_TIMEOUT})
  foreach(property LABELS FIXTURES_REQUIRED RESOURCE_LOCK)
    if(property STREQUAL "FIXTURES_REQUIRED")
      set(value "${fixtures}")
    else()
      set(value "${ARG_${property}}")
    endif()
    if(value)
      list(APPEND properties ${property} "[==[${value}]==]")
    endif()
  endforeach()
  list(JOIN properties " " properties)
  set(code "# The properties of the entries of ${ARG_NAME} (cmake/ZqpTesting.cmake).\n")
  # A program that lists no case (a listing that lost its output, a filter
  # that matches nothing) fails as an entry that cannot run, never as none.
  string(APPEND code "if(NOT ${list})\n"
                     "  if(EXISTS [==[$<TARGET_FILE:${target}>]==])\n"
                     "    add_test(${ARG_NAME}_NO_CASES_DISCOVERED ${ARG_NAME}_NO_CASES_DISCOVERED)\n"
                     "  endif()\n"
                     "else()\n"
                     "  set_tests_properties(\${${list}} PROPERTIES ${properties})\n")
  if(ARG_STATE_FOLDERS)
    string(APPEND code "  set(environment [==[${environment}]==])\n"
                       "  set(folders [==[${ARG_STATE_FOLDERS}]==])\n"
                       "  foreach(entry IN LISTS ${list})\n"
                       "    string(REGEX REPLACE \"[^A-Za-z0-9_.-]\" \"_\" folder \"\${entry}\")\n"
                       "    set(own \${environment} \"ZQP_SIM_STATE_DIR=\${folders}/\${folder}\")\n"
                       "    set_tests_properties(\"\${entry}\" PROPERTIES ENVIRONMENT \"\${own}\")\n"
                       "  endforeach()\n")
  elseif(environment)
    string(APPEND code "  set_tests_properties(\${${list}} PROPERTIES ENVIRONMENT [==[${environment}]==])\n")
  endif()
  string(APPEND code "endif()\n")
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_properties.cmake)
  file(GENERATE OUTPUT ${file} CONTENT "${code}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# Registers a command as one CTest entry, under Wine in the session `wine`
# when cross-compiling.
function(zqp_register_test testname target)
  add_test(NAME ${testname} COMMAND ${target} ${ARGN})
  if(ZQP_WINE_ENV)
    set_tests_properties(${testname} PROPERTIES ENVIRONMENT "${ZQP_WINE_ENV}"
                                                FIXTURES_REQUIRED wine)
  endif()
  set_tests_properties(${testname} PROPERTIES TIMEOUT ${ZQP_TEST_TIMEOUT})
endfunction()
