# End-to-end runs of the built zqpctl on the simulated devices, one scenario
# per CTest entry:
#   cmake -DTOOL=<zqpctl> [-DEMULATOR=<wine64>] [-DEDID_DECODE=<edid-decode>]
#         -DWORK=<folder> -DSCENARIO=cli|edid|firmware -P e2e.cmake
# Files are named relative to WORK, where the tool runs, so the same names
# serve the host build and the Windows build under Wine. Standard input is an
# empty file, never a terminal, however ctest was started.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(NO_INPUT "${WORK}/../e2e_${SCENARIO}.stdin")
file(WRITE "${NO_INPUT}" "")
# The simulated devices keep their state in the scenario's own folder (relative
# to WORK, as every file here), never in the user's.
set(ENV{ZQP_SIM_STATE_DIR} "state")

# Runs the tool with the arguments given (under RUN_AS when set); sets OUT,
# ERR and STATUS.
function(zqpctl)
  execute_process(COMMAND ${RUN_AS} ${EMULATOR} "${TOOL}" ${ARGN}
                  WORKING_DIRECTORY "${WORK}"
                  INPUT_FILE "${NO_INPUT}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status
                  TIMEOUT 300)
  string(REPLACE "\r" "" out "${out}")
  string(REPLACE "\r" "" err "${err}")
  set(OUT "${out}" PARENT_SCOPE)
  set(ERR "${err}" PARENT_SCOPE)
  set(STATUS "${status}" PARENT_SCOPE)
  set(LAST_RUN "zqpctl ${ARGN}" PARENT_SCOPE)
endfunction()

# Runs the tool (host only) with its standard output a pipe whose reader has
# already gone, as `zqpctl ... | head -c1` once head has ended; sets ERR and
# STATUS (the tool's own).
function(zqpctl_into_closed_pipe)
  execute_process(COMMAND sh -c "sleep 1; exec \"$0\" \"$@\"" "${TOOL}" ${ARGN}
                  COMMAND true
                  WORKING_DIRECTORY "${WORK}"
                  INPUT_FILE "${NO_INPUT}"
                  ERROR_VARIABLE err RESULTS_VARIABLE statuses
                  TIMEOUT 300)
  list(GET statuses 0 status)
  set(OUT "" PARENT_SCOPE)
  set(ERR "${err}" PARENT_SCOPE)
  set(STATUS "${status}" PARENT_SCOPE)
  set(LAST_RUN "zqpctl ${ARGN} | (a reader that has ended)" PARENT_SCOPE)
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
  expect_status(2)
  expect_json(2 error exit_status)
  expect_in("${ERR}" "sampling_phase 40 lies outside the device's range 0 to 31")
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
  zqpctl(--json lst)
  expect_status(2)
  expect_json("unknown command lst; did you mean list?" error message)

  # One state across runs: each process loads the device's state and writes
  # what it changed. Two processes changing one device at once (run side by
  # side) keep both changes.
  zqpctl(set -d sim:hd brightness 50)
  expect_status(0)
  zqpctl(--json get -d sim:hd brightness)
  expect_json(50 controls 0 value)
  foreach(round RANGE 1 4)
    math(EXPR contrast "${round} * 10")
    math(EXPR hue "${round} * 5")
    # Both in the background of one shell, each with its own output.
    string(JOIN " " run "${EMULATOR}" "'${TOOL}'")
    execute_process(COMMAND sh -c "${run} set -d sim:hd contrast ${contrast} >a.out 2>&1 & a=$!
                                   ${run} set -d sim:hd hue ${hue} >b.out 2>&1 & b=$!
                                   wait $a; ra=$?; wait $b; echo \"$ra;$?\""
                    WORKING_DIRECTORY "${WORK}" INPUT_FILE "${NO_INPUT}"
                    OUTPUT_VARIABLE statuses OUTPUT_STRIP_TRAILING_WHITESPACE TIMEOUT 300)
    set(LAST_RUN "two writers, round ${round}")
    if(NOT statuses STREQUAL "0;0")
      file(READ "${WORK}/a.out" OUT)
      file(READ "${WORK}/b.out" ERR)
      fail("exit statuses ${statuses}")
    endif()
    zqpctl(--json get -d sim:hd contrast hue brightness)
    expect_json(${contrast} controls 0 value)
    expect_json(${hue} controls 1 value)
    expect_json(50 controls 2 value)
  endforeach()
  zqpctl(sim reset sim:hd)
  expect_status(0)
  zqpctl(--json get -d sim:hd brightness)
  expect_json(0 controls 0 value)

  # Output that cannot be written (a full disk) ends the run non-zero.
  if(NOT EMULATOR AND EXISTS /dev/full)
    foreach(verb list --version)
      execute_process(COMMAND "${TOOL}" ${verb} WORKING_DIRECTORY "${WORK}"
                      INPUT_FILE "${NO_INPUT}" OUTPUT_FILE /dev/full ERROR_VARIABLE ERR
                      RESULT_VARIABLE STATUS)
      set(LAST_RUN "zqpctl ${verb} > /dev/full")
      expect_status(1)
      # Said once.
      if(NOT ERR STREQUAL "zqpctl: the output could not be written\n")
        fail("the error stream is not the one message")
      endif()
    endforeach()
  endif()
  # So does a closed pipe: a write error, not the end of the process.
  if(NOT EMULATOR)
    zqpctl_into_closed_pipe(list)
    expect_status(1)
    expect_in("${ERR}" "the output could not be written")
  endif()

  # Scripts the tool refuses while it parses them. A document this deep once
  # overflowed the stack.
  string(REPEAT "{\"a\": " 70000 open)
  string(REPEAT "}" 70001 close)
  file(WRITE "${WORK}/deep.json" "{\"signal\": ${open}1${close}")
  file(WRITE "${WORK}/twice.json" "{\"input\": 1, \"input\": 2}")
  file(WRITE "${WORK}/trailing.json" "{\"input\": 1}\n{\"input\": 2}")
  file(WRITE "${WORK}/overflow.json" "{\"input\": 99999999999999999999}")
  foreach(row "deep.json| nests objects and lists deeper than 32 levels"
              "twice.json| repeats the key \"input\" in an object"
              "trailing.json| holds more than white space after its JSON document"
              "overflow.json|: input is out of range (99999999999999999999)")
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 script)
    list(GET row 1 reason)
    zqpctl(--sim-state ${script} info -d sim:hd)
    expect_status(2)
    expect_in("${ERR}" "sim state: ${script}${reason}")
  endforeach()
  # A FIFO no one writes to, as the script: refused, not waited on (host only).
  if(NOT EMULATOR)
    execute_process(COMMAND mkfifo "${WORK}/script.fifo" RESULT_VARIABLE made)
    if(made EQUAL 0)
      zqpctl(--sim-state script.fifo info -d sim:hd)
      expect_status(2)
      expect_in("${ERR}" "script.fifo is not a regular file (a pipe)")
    endif()
  endif()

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

  zqpctl(--json firmware upgrade --yes -d sim:hd backup.zfb)
  expect_status(0)
  string(REGEX MATCHALL "\"stage\":\"[a-z]+\"" stages "${OUT}")
  list(REMOVE_DUPLICATES stages)
  string(REPLACE "\"stage\":" "" stages "${stages}")
  string(REPLACE "\"" "" stages "${stages}")
  if(NOT stages STREQUAL "erasing;programming;verifying;done")
    fail("stages ${stages}")
  endif()
  expect_in("${OUT}" "{\"result\":\"completed\"}")

  # Output that goes nowhere (a closed pipe) does not end an upgrade halfway:
  # the job runs to its end, the flash holds the image, the status is 1.
  if(NOT EMULATOR)
    zqpctl(sim reset sim:hd)
    zqpctl_into_closed_pipe(firmware upgrade --yes -d sim:hd backup.zfb)
    expect_status(1)
    expect_in("${ERR}" "the output could not be written")
    zqpctl(firmware backup -d sim:hd after.zfb)
    expect_status(0)
    expect_same_file(backup.zfb after.zfb)
  endif()

  # Without a terminal, the upgrade needs --yes.
  zqpctl(firmware upgrade -d sim:hd backup.zfb)
  expect_status(2)
  expect_in("${ERR}" "standard input is not a terminal: --yes is needed")

  # An image of another model and a damaged file are refused before any job.
  zqpctl(firmware backup -d sim:cvbs cvbs.zfb)
  expect_status(0)
  zqpctl(firmware upgrade --yes -d sim:hd cvbs.zfb)
  expect_status(2)
  expect_in("${ERR}" "cvbs.zfb: image is for model byte 0x11, the device has 0x21")
  zqpctl(firmware upgrade --yes -d sim:cvbs flash.bin)
  expect_status(2)
  expect_in("${ERR}" "is not a firmware image file")

  # A write that fails after the erase: the flash is touched.
  file(WRITE "${WORK}/fault.json" "{\"faults\": [{\"call\": \"flash_write\", \"skip\": 1}]}")
  zqpctl(--sim-state fault.json firmware upgrade --yes -d sim:hd backup.zfb)
  expect_status(1)
  expect_in("${OUT}" "Stage: programming\nStage: failed\n")
  expect_in("${ERR}" "the flash is erased or partly written: run the upgrade again")
  zqpctl(--json --sim-state fault.json firmware upgrade --yes -d sim:hd backup.zfb)
  expect_in("${OUT}" "\"flash_touched\":true")

  # Backup targets, checked before the device opens: -d names none, so an
  # accepted target ends with status 3.
  file(MAKE_DIRECTORY "${WORK}/folder")
  foreach(row "no-such-folder/x.zfb|1|cannot write the backup to no-such-folder/x.zfb: No such file or directory"
              "folder|1|cannot write the backup to folder: Is a directory"
              "backup.zfb|3|no simulated device sim:none"
              "new.zfb|3|no simulated device sim:none")
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 target)
    list(GET row 1 status)
    list(GET row 2 message)
    zqpctl(firmware backup -d sim:none ${target})
    expect_status(${status})
    expect_in("${ERR}" "${message}")
  endforeach()

  # Targets the user may not write, a FIFO and a device: host only. CI runs
  # as root, where permission bits do not stop a write: there the rows run
  # with the capabilities that override them dropped (setpriv; uid 0 stays,
  # the files are root's own with modes that deny their owner). An ordinary
  # user runs them as they are.
  if(EMULATOR)
    message(STATUS "unwritable targets, FIFOs and devices: checked in the host build")
  else()
    file(WRITE "${WORK}/readonly.zfb" "x")
    file(MAKE_DIRECTORY "${WORK}/closed")
    file(CHMOD "${WORK}/readonly.zfb" PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
    file(CHMOD "${WORK}/closed" PERMISSIONS OWNER_READ OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                            WORLD_READ WORLD_EXECUTE)
    execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(run_as "")
    if(uid STREQUAL "0")
      set(run_as setpriv --inh-caps=-all --bounding-set=-dac_override,-dac_read_search)
    endif()
    # The bits must stop a write under run_as, and run_as must work at all.
    execute_process(COMMAND ${run_as} true RESULT_VARIABLE runs)
    execute_process(COMMAND ${run_as} sh -c ": >> readonly.zfb || : > closed/probe"
                    WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE written
                    OUTPUT_QUIET ERROR_QUIET)
    if(NOT runs EQUAL 0 OR written EQUAL 0)
      message(STATUS "unwritable targets: skipped, permission bits do not stop a write here "
                     "(setpriv: ${runs}, write: ${written})")
    else()
      set(RUN_AS ${run_as})
      zqpctl(firmware backup -d sim:none readonly.zfb)
      expect_status(1)
      expect_in("${ERR}" "cannot write the backup to readonly.zfb (a read-only file): Permission denied")
      zqpctl(firmware backup -d sim:none closed/x.zfb)
      expect_status(1)
      expect_in("${ERR}" "cannot create the backup closed/x.zfb in the folder closed: Permission denied")
      set(RUN_AS "")
    endif()
    file(CHMOD "${WORK}/closed" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

    # Written in place by the library; never opened by the tool (a FIFO would
    # wait for its reader).
    execute_process(COMMAND mkfifo "${WORK}/fifo" RESULT_VARIABLE made)
    if(made EQUAL 0)
      zqpctl(firmware backup -d sim:none fifo)
      expect_status(3)
    endif()
    zqpctl(firmware backup -d sim:none /dev/null)
    expect_status(3)
  endif()

else()
  message(FATAL_ERROR "unknown scenario ${SCENARIO}")
endif()
