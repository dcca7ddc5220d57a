# End-to-end runs of the built zqpctl on the simulated devices, one scenario
# per CTest entry:
#   cmake -DTOOL=<zqpctl> [-DEMULATOR=<wine64>] [-DEDID_DECODE=<edid-decode>]
#         -DWORK=<folder> -DSCENARIO=cli|edid|firmware -P e2e.cmake
# Files are named relative to WORK, where the tool runs, so the same names
# serve the host build and the Windows build under Wine.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# Runs the tool with the arguments given; sets OUT, ERR and STATUS.
function(zqpctl)
  execute_process(COMMAND ${EMULATOR} "${TOOL}" ${ARGN}
                  WORKING_DIRECTORY "${WORK}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status
                  TIMEOUT 300)
  string(REPLACE "\r" "" out "${out}")
  string(REPLACE "\r" "" err "${err}")
  set(OUT "${out}" PARENT_SCOPE)
  set(ERR "${err}" PARENT_SCOPE)
  set(STATUS "${status}" PARENT_SCOPE)
  set(LAST_RUN "zqpctl ${ARGN}" PARENT_SCOPE)
endfunction()

function(fail message)
  message(SEND_ERROR "${LAST_RUN}: ${message}\n--- stdout:\n${OUT}\n--- stderr:\n${ERR}")
endfunction()

function(expect_status expected)
  if(NOT STATUS STREQUAL "${expected}")
    fail("exit status ${STATUS}, expected ${expected}")
  endif()
endfunction()

# expect_in(<text> <substring>)
function(expect_in text substring)
  string(FIND "${text}" "${substring}" at)
  if(at EQUAL -1)
    fail("\"${substring}\" not found")
  endif()
endfunction()

# expect_json(<expected value> <path...>): a member of the JSON document OUT.
function(expect_json expected)
  string(JSON value ERROR_VARIABLE error GET "${OUT}" ${ARGN})
  if(error)
    fail("JSON ${ARGN}: ${error}")
  elseif(NOT value STREQUAL "${expected}")
    fail("JSON ${ARGN} is \"${value}\", expected \"${expected}\"")
  endif()
endfunction()

function(expect_same_file a b)
  file(READ "${WORK}/${a}" ha HEX)
  file(READ "${WORK}/${b}" hb HEX)
  if(NOT ha STREQUAL hb)
    fail("${a} and ${b} differ")
  endif()
endfunction()

if(SCENARIO STREQUAL "cli")
  zqpctl(list)
  expect_status(0)
  foreach(entry "sim:cvbs, CVBS" "sim:hd, HD" "sim:zal, Zal" "sim:usb, USB")
    expect_in("${OUT}" "(${entry}):")
  endforeach()

  zqpctl(--json list)
  expect_status(0)
  string(JSON count LENGTH "${OUT}" devices)
  math(EXPR last "${count} - 1")
  expect_json(sim:usb devices ${last} id)
  expect_json(USB devices ${last} family)

  zqpctl(info -d sim:hd)
  expect_status(0)
  expect_in("${OUT}" "Serial number    : HD200-2410-000123")
  zqpctl(--json info -d sim:hd)
  expect_json(7 version_byte)
  expect_json(HD device family)

  zqpctl(--json signal -d sim:cvbs)
  expect_status(0)
  expect_json(interlaced scan)
  expect_json(576 height)

  # A failing control: the export, its HRESULT and its meaning; status 1.
  zqpctl(get -d sim:hd sampling_count)
  expect_status(1)
  expect_in("${ERR}" "ZQPHD_GetSamplingCountRange failed: 0x8000FFFF E_UNEXPECTED")
  file(WRITE "${WORK}/input1.json" "{\"input\": 1}")
  zqpctl(--json --sim-state input1.json set -d sim:hd sampling_phase 40)
  expect_status(1)
  expect_json(ZQPHD_SetSamplingPhase error export)
  expect_json(0x80070057 error hresult)
  zqpctl(--sim-state input1.json set -d sim:hd sampling_phase 12)
  expect_status(0)
  expect_in("${OUT}" "value=12")
  zqpctl(get -d sim:cvbs input)
  expect_status(1)
  expect_in("${ERR}" "the CVBS family has no control input")

  zqpctl(get -d sim:hd colour)
  expect_status(2)
  zqpctl(info -d sim:none)
  expect_status(3)

elseif(SCENARIO STREQUAL "edid")
  zqpctl(edid get -d sim:zal zal.bin)
  expect_status(0)
  file(SIZE "${WORK}/zal.bin" size)
  if(NOT size EQUAL 256)
    fail("zal.bin holds ${size} bytes")
  endif()
  # edid set reads the file and checks what the device presents afterwards.
  zqpctl(--json edid set -d sim:hd zal.bin)
  expect_status(0)
  expect_json(ON verified)
  # The HD card, given that EDID, hands back the same bytes.
  file(WRITE "${WORK}/state.json" "{\"edid\": \"zal.bin\"}")
  zqpctl(--sim-state state.json edid get -d sim:hd back.bin)
  expect_status(0)
  expect_same_file(zal.bin back.bin)
  zqpctl(--sim-state state.json edid get --hex -d sim:hd back.hex)
  expect_status(0)
  zqpctl(edid set --hex -d sim:hd back.hex)
  expect_status(0)

  if(EDID_DECODE)
    foreach(file zal.bin back.hex)
      execute_process(COMMAND "${EDID_DECODE}" "${WORK}/${file}" OUTPUT_VARIABLE OUT
                      ERROR_VARIABLE ERR RESULT_VARIABLE STATUS)
      set(LAST_RUN "edid-decode ${file}")
      expect_status(0)
      expect_in("${OUT}" "Block 1, CTA-861 Extension Block")
      string(FIND "${OUT}" "should be" wrong)
      if(NOT wrong EQUAL -1)
        fail("a checksum is wrong")
      endif()
    endforeach()
  else()
    message(STATUS "edid-decode not installed: the EDID files are not decoded")
  endif()

elseif(SCENARIO STREQUAL "firmware")
  # A flash of four whole units comes back byte for byte.
  string(REPEAT "zqpctl flash unit, no erased bytes in here; " 24 pattern)
  string(SUBSTRING "${pattern}" 0 1024 pattern)
  file(WRITE "${WORK}/flash.bin" "${pattern}")
  file(WRITE "${WORK}/state.json" "{\"flash\": \"flash.bin\"}")
  zqpctl(--sim-state state.json firmware backup -d sim:hd backup.zfb)
  expect_status(0)
  expect_in("${OUT}" "Stage: reading\nStage: done\nBackup completed: 1060 bytes in backup.zfb")
  file(READ "${WORK}/backup.zfb" image OFFSET 36 HEX)
  file(READ "${WORK}/flash.bin" flash HEX)
  if(NOT image STREQUAL flash)
    fail("the image in backup.zfb is not the flash content")
  endif()

  zqpctl(--json firmware upgrade -d sim:hd backup.zfb)
  expect_status(0)
  string(REGEX MATCHALL "\"stage\":\"[a-z]+\"" stages "${OUT}")
  list(REMOVE_DUPLICATES stages)
  string(REPLACE "\"stage\":" "" stages "${stages}")
  string(REPLACE "\"" "" stages "${stages}")
  if(NOT stages STREQUAL "erasing;programming;verifying;done")
    fail("stages ${stages}")
  endif()
  expect_in("${OUT}" "{\"result\":\"completed\"}")

  # An image of another model does not complete; a damaged file is refused.
  zqpctl(firmware backup -d sim:cvbs cvbs.zfb)
  expect_status(0)
  zqpctl(firmware upgrade -d sim:hd cvbs.zfb)
  expect_status(1)
  expect_in("${ERR}" "ZQP_FinishFirmwareOperations failed: 0x80004005 E_FAIL")
  zqpctl(firmware upgrade -d sim:cvbs flash.bin)
  expect_status(2)
  expect_in("${ERR}" "is not a firmware image file")

else()
  message(FATAL_ERROR "unknown scenario ${SCENARIO}")
endif()
