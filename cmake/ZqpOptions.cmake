# Compiler settings shared by every target of the project.

set(ZQP_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wcast-align -Wformat=2 -Wundef -Werror)

if(ZQP_SANITIZE)
  if(ZQP_PLATFORM STREQUAL "windows")
    message(FATAL_ERROR "sanitizers are for the host build")
  endif()
  string(REPLACE ";" "," _zqp_sanitizers "${ZQP_SANITIZE}")
  add_compile_options(-fsanitize=${_zqp_sanitizers} -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_zqp_sanitizers})
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  # Fixed-size clears and copies of up to 2 KiB (the library's records: 4 to
  # 1032 bytes) as vector stores, larger and unknown sizes through the C
  # library. g++'s generic choice for 33 bytes to 8 KiB is rep stos/movs,
  # whose start costs more than the whole clear: 24 ns for a 260-byte record
  # and 45 ns for the flash transfer's 1032 bytes on a Zen 3 server, against
  # 3 and 18 ns (docs/performance.md).
  add_compile_options(-mmemset-strategy=vector_loop:2048:noalign,libcall:-1:noalign
                      -mmemcpy-strategy=vector_loop:2048:noalign,libcall:-1:noalign)
endif()

if(ZQP_PLATFORM STREQUAL "windows")
  # The C and C++ runtimes (and winpthread) go into each binary, so the DLL and
  # the programs import only system DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
else()
  find_package(Threads REQUIRED)
endif()

# Applies the project's warnings to a target of its own.
function(zqp_target_defaults target)
  target_compile_options(${target} PRIVATE ${ZQP_WARNINGS})
endfunction()
