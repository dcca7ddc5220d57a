# The command-line tool in the area's Wine prefix with the server registered:
# its device list shows every virtual card with the family the library
# detects, and the verbs work on the cards as system devices (named as list
# names them): info and get on each, set with its read-back and a firmware
# backup on the HD card.
#   cmake -DWINE=<wine64> -DTOOL=<zqpctl> -DWORK=<folder> -DSTATE=<folder> -P tool_list.cmake
# WORK is made afresh and the tool runs in it; STATE, made afresh too, is
# where the cards keep their state (ZQP_SIM_STATE_DIR).
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}" "${STATE}")
file(MAKE_DIRECTORY "${WORK}")
set(ENV{ZQP_SIM_STATE_DIR} "${STATE}")

# Runs the tool with the arguments given; sets OUT, ERR and STATUS, and fails
# the test on a status other than 0.
function(zqpctl)
  execute_process(COMMAND ${WINE} "${TOOL}" ${ARGN} WORKING_DIRECTORY "${WORK}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 240)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "zqpctl ${ARGN}: exit status ${status}\n${out}${err}")
  endif()
  set(OUT "${out}" PARENT_SCOPE)
  set(ERR "${err}" PARENT_SCOPE)
endfunction()

zqpctl(--json list)
string(JSON count LENGTH "${OUT}" devices)
set(found "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${OUT}" devices ${i} name)
  string(JSON family GET "${OUT}" devices ${i} family)
  list(APPEND found "${name}=${family}")
endforeach()
foreach(expected "ZQP Virtual CVBS Card=CVBS" "ZQP Virtual HD Card=HD" "ZQP Virtual Zal Card=Zal")
  if(NOT "${expected}" IN_LIST found)
    message(FATAL_ERROR "zqpctl list lacks ${expected}:\n${OUT}")
  endif()
endforeach()

# info and get on every card: the family, a serial number, the brightness.
foreach(card "CVBS=CVBS" "HD=HD" "Zal=Zal")
  string(REPLACE "=" ";" card "${card}")
  list(GET card 0 label)
  list(GET card 1 family)
  set(device "ZQP Virtual ${label} Card")
  zqpctl(--json info -d "${device}")
  string(JSON got GET "${OUT}" device family)
  string(JSON serial GET "${OUT}" serial)
  if(NOT got STREQUAL family OR serial STREQUAL "")
    message(FATAL_ERROR "zqpctl info -d \"${device}\": family ${got}, serial \"${serial}\"\n${OUT}")
  endif()
  zqpctl(--json get -d "${device}" brightness)
  string(JSON name GET "${OUT}" controls 0 name)
  string(JSON value GET "${OUT}" controls 0 value)
  if(NOT name STREQUAL "brightness" OR NOT value MATCHES "^-?[0-9]+$")
    message(FATAL_ERROR "zqpctl get -d \"${device}\" brightness:\n${OUT}")
  endif()
endforeach()

# set on the HD card reads its value back; the next run finds it (the card's
# state, kept in STATE).
set(hd "ZQP Virtual HD Card")
zqpctl(set -d "${hd}" brightness=33 contrast=90)
zqpctl(--json get -d "${hd}" brightness contrast)
string(JSON brightness GET "${OUT}" controls 0 value)
string(JSON contrast GET "${OUT}" controls 1 value)
if(NOT brightness EQUAL 33 OR NOT contrast EQUAL 90)
  message(FATAL_ERROR "zqpctl get -d \"${hd}\" after set:\n${OUT}")
endif()

# A firmware backup of the HD card: an image file of the card's flash.
zqpctl(firmware backup -d "${hd}" hd.zfb)
file(SIZE "${WORK}/hd.zfb" size)
if(size LESS 1024)
  message(FATAL_ERROR "zqpctl firmware backup -d \"${hd}\": ${size} bytes\n${OUT}${ERR}")
endif()
file(READ "${WORK}/hd.zfb" magic LIMIT 4 HEX)
if(NOT magic STREQUAL "5a464231")  # "ZFB1"
  message(FATAL_ERROR "zqpctl firmware backup -d \"${hd}\": no image file (${magic})")
endif()
