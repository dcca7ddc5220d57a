# The version lives in one place, project() in the top-level CMakeLists.txt.
# From it come:
#   generated/zqp_version.h   ZQP_VERSION_STRING and ZQP_VERSION_MAJOR/MINOR/PATCH,
#                             through the interface target zqp_version (the
#                             project's own programs; not installed)
#   generated/zqpprop.rc      the DLL's version resource (Windows), compiled by
#                             the object library zqpprop_version_resource
#   the CMake package's version file (cmake/ZqpInstall.cmake)

set(ZQP_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/zqp_version.h.in ${ZQP_GENERATED_DIR}/zqp_version.h @ONLY)

add_library(zqp_version INTERFACE)
target_include_directories(zqp_version INTERFACE $<BUILD_INTERFACE:${ZQP_GENERATED_DIR}>)

if(ZQP_PLATFORM STREQUAL "windows")
  enable_language(RC)
  configure_file(${PROJECT_SOURCE_DIR}/src/platform/windows/zqpprop.rc.in
                 ${ZQP_GENERATED_DIR}/zqpprop.rc @ONLY)
  # An object library of its own: windres takes none of the compilers'
  # warning options that the project's targets carry.
  add_library(zqpprop_version_resource OBJECT ${ZQP_GENERATED_DIR}/zqpprop.rc)
endif()
