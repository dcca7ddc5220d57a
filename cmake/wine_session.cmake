# A Wine session for a test prefix, begun before its tests and ended after
# them (CTest fixture setup and cleanup):
#   cmake -DSTEP=begin|end -DPREFIX=<folder> -DWINE=<wine64> -DWINESERVER=<wineserver>
#         [-DFRESH=ON] -P wine_session.cmake
# The prefix's environment (WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES) comes from
# the caller.
#
# Left to itself, Wine starts a server with each first process in a prefix and
# (Debian's wineserver runs with -p0) ends it with the last one: between two
# tests the server and the prefix's system processes (services, explorer,
# device hosts) shut down and boot again, a few seconds each time, and a test
# started while they shut down has been seen to end at once with no output. begin therefore ends what a previous run left, makes
# the prefix (afresh with FRESH), waits for that first session to end, and
# starts a server that outlives its clients (10 minutes after the last one)
# with the system processes booted under it. Everything of the session gets
# files for its standard streams, never a test's pipes, which CTest would wait
# on. end ends the session.
cmake_minimum_required(VERSION 3.25)

set(log "${PREFIX}-session.log")

function(server)
  if(WINESERVER)
    execute_process(COMMAND ${WINESERVER} ${ARGN} INPUT_FILE /dev/null OUTPUT_FILE /dev/null
                    ERROR_FILE /dev/null RESULT_VARIABLE status TIMEOUT 120)
    set(STATUS "${status}" PARENT_SCOPE)
  endif()
endfunction()

# Runs a first program in the prefix; sets BOOTED, and OUT to what Wine said.
function(boot)
  execute_process(COMMAND ${WINE} cmd /c exit 0 INPUT_FILE /dev/null OUTPUT_FILE "${log}"
                  ERROR_FILE "${log}" RESULT_VARIABLE status TIMEOUT 280)
  file(READ "${log}" out)
  set(OUT "exit status ${status}\n${out}" PARENT_SCOPE)
  if(status EQUAL 0)
    set(BOOTED ON PARENT_SCOPE)
  else()
    set(BOOTED OFF PARENT_SCOPE)
  endif()
endfunction()

if(STEP STREQUAL "begin")
  server(-k)
  server(-w)
  if(FRESH)
    file(REMOVE_RECURSE "${PREFIX}")
  endif()
  # A session's first program now and then fails to start while Wine boots
  # the session on a loaded machine ("ShellExecuteEx failed: Internal
  # error"): the session is begun again, three times at most.
  set(said "")
  foreach(attempt 1 2 3)
    boot()
    if(BOOTED AND WINESERVER)
      server(-w)
      server(-p600)
      if(NOT STATUS EQUAL 0)
        message(FATAL_ERROR "starting the Wine server for ${PREFIX} failed: ${STATUS}")
      endif()
      boot()
    endif()
    if(BOOTED)
      break()
    endif()
    string(APPEND said "attempt ${attempt}: ${OUT}\n")
    message(STATUS "beginning the Wine session, attempt ${attempt}: ${OUT}")
    server(-k)
    server(-w)
    if(FRESH)
      file(REMOVE_RECURSE "${PREFIX}")
    endif()
  endforeach()
  if(NOT BOOTED)
    message(FATAL_ERROR "beginning a Wine session in ${PREFIX} failed:\n${said}")
  endif()
elseif(STEP STREQUAL "end")
  server(-k)
  server(-w)
else()
  message(FATAL_ERROR "STEP must be begin or end")
endif()
