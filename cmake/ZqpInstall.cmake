# What `cmake --install` lays out:
#
#   include/zqp.h                    the public header, alone
#   bin/zqpprop.dll, lib/zqpprop.lib the DLL and its import library (Windows)
#   lib/libzqpprop.a                 the static library (other systems)
#   lib/cmake/zqp/                   the CMake package: zqp::zqpprop
#   bin/zqpctl[.exe]                 the command-line tool
#
# Components: `library` (the header, the library, the package) and `tool`
# (zqpctl). The layers' headers, the tests, the simulator, the virtual cards,
# the benchmarks and the fuzz targets are not installed.
#
# With ZQP_SPLIT_DEBUG set during the install (the release package sets it,
# cmake/ZqpPackage.cmake), each installed program and DLL is stripped; its
# debug information and symbols go into <file>.debug beside it, named in the
# binary's .gnu_debuglink section (cmake/ZqpSplitDebug.cmake).

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZQP_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zqp)

# Installs the debug splitting of one installed binary.
function(zqp_install_split_debug target component)
  install(CODE "if(ZQP_SPLIT_DEBUG)
  set(ZQP_OBJCOPY \"${CMAKE_OBJCOPY}\")
  set(ZQP_SPLIT_FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\")
  include(\"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ZqpSplitDebug.cmake\")
endif()" COMPONENT ${component})
endfunction()

# The library. Its interface (the include folder) comes from zqp_headers,
# exported beside it as zqp::headers.
set_target_properties(zqp_headers PROPERTIES EXPORT_NAME headers)
install(TARGETS zqpprop zqp_headers EXPORT zqpTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library)
install(FILES ${PROJECT_SOURCE_DIR}/include/zqp.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT library)
if(ZQP_PLATFORM STREQUAL "windows")
  zqp_install_split_debug(zqpprop library)
endif()

# The package.
if(ZQP_PLATFORM STREQUAL "windows")
  set(ZQP_PACKAGE_DEPENDENCIES "")
else()
  set(ZQP_PACKAGE_DEPENDENCIES "find_dependency(Threads)")
endif()
install(EXPORT zqpTargets NAMESPACE zqp:: DESTINATION ${ZQP_INSTALL_CMAKEDIR} COMPONENT library)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zqpConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/package/zqpConfig.cmake
                              INSTALL_DESTINATION ${ZQP_INSTALL_CMAKEDIR})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/zqpConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/zqpConfig.cmake
              ${CMAKE_BINARY_DIR}/package/zqpConfigVersion.cmake
        DESTINATION ${ZQP_INSTALL_CMAKEDIR} COMPONENT library)

# The tool.
if(TARGET zqpctl)
  install(TARGETS zqpctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  zqp_install_split_debug(zqpctl tool)
endif()
