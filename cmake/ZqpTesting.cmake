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
  # Tests run under Wine in a prefix of the build tree. The first test sets the
  # prefix up, so the others do not race to create it.
  set(ZQP_WINE_ENV "WINEDEBUG=-all;WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEDLLOVERRIDES=mscoree,mshtml=")
  add_test(NAME wine_prefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} cmd /c exit 0)
  set_tests_properties(wine_prefix PROPERTIES ENVIRONMENT "${ZQP_WINE_ENV}"
                                              FIXTURES_SETUP wine TIMEOUT 300)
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
