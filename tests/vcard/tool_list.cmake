# The command-line tool in the area's Wine prefix with the server registered:
# its device list shows every virtual card with the family the library detects.
#   cmake -DWINE=<wine64> -DTOOL=<zqpctl> -P tool_list.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${WINE} "${TOOL}" --json list RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err TIMEOUT 240)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zqpctl --json list: exit status ${status}\n${out}${err}")
endif()
string(JSON count LENGTH "${out}" devices)
set(found "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${out}" devices ${i} name)
  string(JSON family GET "${out}" devices ${i} family)
  list(APPEND found "${name}=${family}")
endforeach()
foreach(expected "ZQP Virtual CVBS Card=CVBS" "ZQP Virtual HD Card=HD" "ZQP Virtual Zal Card=Zal")
  if(NOT "${expected}" IN_LIST found)
    message(FATAL_ERROR "zqpctl list lacks ${expected}:\n${out}")
  endif()
endforeach()
