# GoogleTest and GoogleMock from the distribution's sources, built with the
# project's toolchain (native or mingw-w64), and helpers to add test programs.

set(ZQP_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest source tree")
if(NOT EXISTS ${ZQP_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${ZQP_GTEST_SOURCE_DIR} "
                      "(Debian: apt-get install googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${ZQP_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

if(CMAKE_CROSSCOMPILING AND ZQP_PLATFORM STREQUAL "windows")
  # Tests run under Wine in a prefix of the build tree, in one Wine session
  # that the first test begins (so the others neither race to create the
  # prefix nor start and stop its server between them) and the last ends
  # (cmake/wine_session.cmake).
  set(ZQP_WINE_ENV "WINEDEBUG=-all;WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEDLLOVERRIDES=mscoree,mshtml=")
  get_filename_component(_zqp_wine_dir "${CMAKE_CROSSCOMPILING_EMULATOR}" DIRECTORY)
  find_program(ZQP_WINESERVER NAMES wineserver wineserver64 PATHS ${_zqp_wine_dir}
               NO_CMAKE_FIND_ROOT_PATH)
  # zqp_wine_session(<fixture> <prefix> <environment> [FRESH])
  # Tests <fixture>_begin and <fixture>_end, the setup and cleanup of the
  # fixture that every test in the prefix requires.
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
      set_tests_properties(${fixture}_${step} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 600)
    endforeach()
    set_tests_properties(${fixture}_begin PROPERTIES FIXTURES_SETUP ${fixture})
    set_tests_properties(${fixture}_end PROPERTIES FIXTURES_CLEANUP ${fixture})
  endfunction()
  zqp_wine_session(wine ${CMAKE_BINARY_DIR}/wineprefix "${ZQP_WINE_ENV}")
endif()

# zqp_add_test(<name> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>])
# A GoogleTest program linked with the library and the simulator; one CTest
# entry per program.
function(zqp_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  zqp_target_defaults(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE zqp_test_support zqp_sim zqp_core zqp_internal GTest::gmock_main
                        ${ARG_LIBS})
  zqp_register_test(${name} ${name})
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# Registers a built program as a CTest entry, under Wine when cross-compiling.
function(zqp_register_test testname target)
  add_test(NAME ${testname} COMMAND ${target} ${ARGN})
  if(ZQP_WINE_ENV)
    set_tests_properties(${testname} PROPERTIES ENVIRONMENT "${ZQP_WINE_ENV}"
                                                FIXTURES_REQUIRED wine)
  endif()
  set_tests_properties(${testname} PROPERTIES TIMEOUT 600)
endfunction()
