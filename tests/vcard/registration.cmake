# Registration of the virtual cards' server in the area's Wine prefix:
#   cmake -DSTEP=register|unregister -DWINE=<wine64> -DDLL=<zqpvcard.dll>
#         -DWORK=<folder> [-DTESTS=<vcard_system_tests>] -P registration.cmake
# register: keeps the video input category's registry key as it was, then
# registers (twice: registering again changes nothing). unregister:
# unregisters (twice: unregistering what is not there is no failure), runs
# Unregistered.*, and finds the category's key as it was before registration
# and no class key of the server.
cmake_minimum_required(VERSION 3.25)

set(CATEGORY "HKCR\\CLSID\\{860BB310-5D01-11D0-BD3B-00A0C911CE86}")
set(CLASSES "{D35D92B7-B0D4-4298-9A45-7DC997691E7F}" "{B905E6DC-C2BD-4311-BBEB-405D2D4C1E4A}"
            "{B617DAEA-BAEA-4821-82E8-130E63468402}")

function(run)
  execute_process(COMMAND ${WINE} ${ARGN} WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 240)
  set(STATUS "${status}" PARENT_SCOPE)
  set(OUT "${out}${err}" PARENT_SCOPE)
endfunction()

function(expect_status expected what)
  if(NOT STATUS STREQUAL "${expected}")
    message(FATAL_ERROR "${what}: exit status ${STATUS}, expected ${expected}\n${OUT}")
  endif()
endfunction()

function(export_category file)
  file(REMOVE "${WORK}/${file}")
  run(reg export "${CATEGORY}" "${file}" /y)
  expect_status(0 "reg export ${CATEGORY}")
endfunction()

function(expect_no_classes)
  foreach(clsid ${CLASSES})
    run(reg query "HKCR\\CLSID\\${clsid}")
    if(STATUS STREQUAL "0")
      message(FATAL_ERROR "the class key ${clsid} is there")
    endif()
  endforeach()
endfunction()

file(MAKE_DIRECTORY "${WORK}")
if(STEP STREQUAL "register")
  expect_no_classes()
  export_category(before.reg)
  foreach(pass 1 2)
    # /s: no message box; a server that cannot be loaded exits with 3.
    run(regsvr32 /s "${DLL}")
    expect_status(0 "regsvr32 /s (pass ${pass})")
  endforeach()
elseif(STEP STREQUAL "unregister")
  foreach(pass 1 2)
    run(regsvr32 /u /s "${DLL}")
    expect_status(0 "regsvr32 /u /s (pass ${pass})")
  endforeach()
  run("${TESTS}" --gtest_filter=Unregistered.*)
  expect_status(0 "Unregistered.*")
  expect_no_classes()
  export_category(after.reg)
  file(READ "${WORK}/before.reg" before HEX)
  file(READ "${WORK}/after.reg" after HEX)
  if(NOT before STREQUAL after)
    message(FATAL_ERROR "the video input category differs from before registration: "
                        "compare ${WORK}/before.reg and ${WORK}/after.reg")
  endif()
else()
  message(FATAL_ERROR "STEP must be register or unregister")
endif()
