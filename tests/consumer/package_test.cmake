# The release package (`cpack`, cmake/ZqpPackage.cmake): one top folder
# holding the install tree and a .debug file beside each binary in bin/; the
# shipped binaries carry no debug information and no symbols but a link to
# their .debug file, which holds them (and which gdb, when given, accepts for
# the DLL: name and checksum match); and a library user's project builds
# against the unpacked package and runs (the package is relocatable, the
# stripped DLL works and keeps its version resource). Extra input: OBJDUMP,
# OBJCOPY, CPACK, PACKAGE (the zip's name without .zip), GDB (or empty).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/consumer.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/unpacked)
zqp_run(${CPACK} -G ZIP -C ${BUILD_TYPE} --config ${BUILD}/CPackConfig.cmake -B ${WORK})
set(zip ${WORK}/${PACKAGE}.zip)
if(NOT EXISTS ${zip})
  message(FATAL_ERROR "cpack made no ${zip}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${WORK}/unpacked
                COMMAND_ERROR_IS_FATAL ANY)

# Every file under the one top folder.
file(GLOB top RELATIVE ${WORK}/unpacked ${WORK}/unpacked/*)
if(NOT top STREQUAL PACKAGE)
  message(FATAL_ERROR "the zip's top level holds '${top}', not the folder ${PACKAGE}")
endif()
set(root ${WORK}/unpacked/${PACKAGE})
zqp_expected_files(expected)
set(binaries ${BINDIR}/${TOOL})
if(WINDOWS)
  list(APPEND binaries ${BINDIR}/zqpprop.dll)
endif()
foreach(binary ${binaries})
  list(APPEND expected ${binary}.debug)
endforeach()
zqp_check_tree(${root} "${expected}")

# Section names of a binary.
function(zqp_sections file out_var)
  execute_process(COMMAND ${OBJDUMP} -h ${file} OUTPUT_VARIABLE table COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "\n +[0-9]+ +[^ ]+" rows "${table}")
  set(names)
  foreach(row ${rows})
    string(REGEX REPLACE "^\n +[0-9]+ +" "" name "${row}")
    list(APPEND names ${name})
  endforeach()
  set(${out_var} ${names} PARENT_SCOPE)
endfunction()

foreach(binary ${binaries})
  get_filename_component(name ${binary} NAME)
  zqp_sections(${root}/${binary} shipped)
  list(FILTER shipped INCLUDE REGEX "^\\.(debug_|gnu_debuglink)")
  if(NOT shipped STREQUAL ".gnu_debuglink")
    message(FATAL_ERROR "${binary}: debug sections '${shipped}', not .gnu_debuglink alone")
  endif()
  execute_process(COMMAND ${OBJDUMP} -t ${root}/${binary} OUTPUT_VARIABLE symbols
                  COMMAND_ERROR_IS_FATAL ANY)
  if(NOT symbols MATCHES "SYMBOL TABLE:\nno symbols")
    message(FATAL_ERROR "${binary} ships its symbol table")
  endif()
  # The link: the debug file's name, a zero byte, padding and a checksum.
  execute_process(COMMAND ${OBJCOPY} --dump-section .gnu_debuglink=${WORK}/${name}.link
                          ${root}/${binary} ${WORK}/${name}.copy COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE ${WORK}/${name}.copy)
  file(READ ${WORK}/${name}.link link HEX)
  string(HEX "${name}.debug" target)
  string(FIND "${link}" "${target}00" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "${binary}: its debug link (${link}) does not name ${name}.debug")
  endif()
  zqp_sections(${root}/${binary}.debug kept)
  if(NOT ".debug_info" IN_LIST kept OR NOT ".debug_line" IN_LIST kept)
    message(FATAL_ERROR "${binary}.debug holds no debug information: ${kept}")
  endif()
  file(SIZE ${root}/${binary} size)
  file(SIZE ${root}/${binary}.debug debug_size)
  message(STATUS "${binary}: ${size} bytes, ${binary}.debug: ${debug_size} bytes")
endforeach()

# A debugger finds the DLL's source lines through the link.
if(GDB)
  execute_process(COMMAND ${GDB} -nx -batch -ex "info line ZQP_GetDeviceType"
                          ${root}/${BINDIR}/zqpprop.dll
                  OUTPUT_VARIABLE answer ERROR_VARIABLE answer COMMAND_ERROR_IS_FATAL ANY)
  if(NOT answer MATCHES "Line [0-9]+ of \"[^\"]*exports\\.cpp\"")
    message(FATAL_ERROR "gdb finds no source line of ZQP_GetDeviceType in the shipped DLL:\n"
                        "${answer}")
  endif()
endif()

zqp_build_and_run_consumer(${root} ${WORK}/consumer)
