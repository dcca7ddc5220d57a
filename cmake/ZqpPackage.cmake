# The release package: `cpack` in the build folder makes
# zqp-<version>-<system>.zip (win64 for the Windows build) of the install tree
# (cmake/ZqpInstall.cmake), every component in one archive under one top
# folder, with the DLL and the programs stripped and their debug information
# in <file>.debug beside them. tests/consumer/package_test.cmake checks it.

set(CPACK_PACKAGE_NAME zqp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
if(ZQP_PLATFORM STREQUAL "windows")
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
endif()
# ZQP_PACKAGE_FILE_NAME: the zip's name without .zip, for the package test.
set(ZQP_PACKAGE_FILE_NAME zqp-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_PACKAGE_FILE_NAME ${ZQP_PACKAGE_FILE_NAME})
set(CPACK_GENERATOR ZIP)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_CUSTOM_INSTALL_VARIABLES ZQP_SPLIT_DEBUG=ON)
include(CPack)
