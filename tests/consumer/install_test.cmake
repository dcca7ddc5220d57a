# `cmake --install` of the build tree into a fresh folder: exactly the public
# header, the library, the CMake package and the tool, and a library user's
# project (this folder's CMakeLists.txt) builds against it and runs.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/consumer.cmake)

set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
zqp_run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} --config ${BUILD_TYPE})

zqp_expected_files(expected)
zqp_check_tree(${prefix} "${expected}")

zqp_build_and_run_consumer(${prefix} ${WORK}/consumer)
