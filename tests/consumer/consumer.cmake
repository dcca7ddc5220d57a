# Helpers of install_test.cmake and package_test.cmake (cmake -P scripts).
#
# Inputs, from tests/CMakeLists.txt: SOURCE (this folder), BUILD (the
# project's build tree), WORK (a folder of this test's own), GENERATOR,
# BUILD_TYPE, VERSION; TOOLCHAIN (the cross build's toolchain file) or
# C_COMPILER, CXX_COMPILER and LINK_FLAGS (the host build's); EMULATOR (Wine,
# or empty); WINDOWS (ON for the Windows build); BINDIR, LIBDIR, INCLUDEDIR;
# TOOL (the tool's file name when it is installed, or empty).

function(zqp_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}\nfailed (${status}):\n${out}")
  endif()
endfunction()

# The files an install holds, relative to its prefix, without debug files.
function(zqp_expected_files out_var)
  string(TOLOWER "${BUILD_TYPE}" config)
  if(NOT config)
    set(config noconfig)
  endif()
  set(cmakedir ${LIBDIR}/cmake/zqp)
  set(files ${INCLUDEDIR}/zqp.h ${cmakedir}/zqpConfig.cmake ${cmakedir}/zqpConfigVersion.cmake
            ${cmakedir}/zqpTargets.cmake ${cmakedir}/zqpTargets-${config}.cmake)
  if(WINDOWS)
    list(APPEND files ${BINDIR}/zqpprop.dll ${LIBDIR}/zqpprop.lib)
  else()
    list(APPEND files ${LIBDIR}/libzqpprop.a)
  endif()
  if(TOOL)
    list(APPEND files ${BINDIR}/${TOOL})
  endif()
  set(${out_var} ${files} PARENT_SCOPE)
endfunction()

# Fails unless the folder `root` holds exactly the files `expected`.
function(zqp_check_tree root expected)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
  set(missing ${expected})
  list(REMOVE_ITEM missing ${found})
  set(extra ${found})
  list(REMOVE_ITEM extra ${expected})
  if(missing OR extra)
    message(FATAL_ERROR "${root}:\n  missing: ${missing}\n  not expected: ${extra}")
  endif()
endfunction()

# Configures and builds the consumer project against the install at `prefix`
# in `build_dir`, then runs its programs.
function(zqp_build_and_run_consumer prefix build_dir)
  file(REMOVE_RECURSE ${build_dir})
  set(args -S ${SOURCE} -B ${build_dir} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
           -DZQP_EXPECTED_VERSION=${VERSION})
  if(TOOLCHAIN)
    # The toolchain confines package searches to its root: name the package's
    # folder, as a cross build must.
    list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -Dzqp_DIR=${prefix}/${LIBDIR}/cmake/zqp)
  else()
    list(APPEND args -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
                     -DCMAKE_PREFIX_PATH=${prefix}
                     "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
  endif()
  zqp_run(${CMAKE_COMMAND} ${args})
  zqp_run(${CMAKE_COMMAND} --build ${build_dir})
  set(programs zqp_consumer)
  set(suffix "")
  if(WINDOWS)
    list(APPEND programs zqp_version_resource)
    set(suffix .exe)
  endif()
  foreach(program ${programs})
    execute_process(COMMAND ${EMULATOR} ${build_dir}/${program}${suffix}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    message(STATUS "${program}: ${out}${err}")
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${program} failed (${status})")
    endif()
  endforeach()
endfunction()
