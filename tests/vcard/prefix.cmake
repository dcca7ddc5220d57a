# Makes the virtual cards' Wine prefix afresh:
#   cmake -DPREFIX=<folder> -DWINE=<wine64> -DWINESERVER=<wineserver> -P prefix.cmake
cmake_minimum_required(VERSION 3.25)
if(WINESERVER)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${PREFIX} ${WINESERVER} -k
                  OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
endif()
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${WINE} cmd /c exit 0 RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET
                TIMEOUT 280)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "creating the Wine prefix ${PREFIX} failed: ${status}")
endif()
