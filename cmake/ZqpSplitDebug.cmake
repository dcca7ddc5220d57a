# Install-time script (cmake/ZqpInstall.cmake): copies the debug information
# and the symbol table of the installed binary ZQP_SPLIT_FILE into
# ZQP_SPLIT_FILE.debug beside it, strips the binary of both (what ships names
# no internal function) and links it to that file (.gnu_debuglink, with the
# file's checksum), with the objcopy ZQP_OBJCOPY of the build's toolchain.
# A debugger that loads the binary finds the .debug file beside it.

if(NOT ZQP_OBJCOPY)
  message(FATAL_ERROR "ZQP_SPLIT_DEBUG: the toolchain has no objcopy")
endif()
get_filename_component(_zqp_dir "${ZQP_SPLIT_FILE}" DIRECTORY)
get_filename_component(_zqp_name "${ZQP_SPLIT_FILE}" NAME)
message(STATUS "Splitting debug information: ${ZQP_SPLIT_FILE}.debug")
# In the binary's folder: the link names the debug file without a path.
execute_process(COMMAND ${ZQP_OBJCOPY} --only-keep-debug ${_zqp_name} ${_zqp_name}.debug
                COMMAND_ERROR_IS_FATAL ANY WORKING_DIRECTORY ${_zqp_dir})
execute_process(COMMAND ${ZQP_OBJCOPY} --strip-all ${_zqp_name}
                COMMAND_ERROR_IS_FATAL ANY WORKING_DIRECTORY ${_zqp_dir})
execute_process(COMMAND ${ZQP_OBJCOPY} --add-gnu-debuglink=${_zqp_name}.debug ${_zqp_name}
                COMMAND_ERROR_IS_FATAL ANY WORKING_DIRECTORY ${_zqp_dir})
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${ZQP_SPLIT_FILE}.debug")
