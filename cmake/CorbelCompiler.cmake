# Compiler launcher, warnings and sanitizers shared by every target.
# ccache, when present, caches the compilations; the precompiled headers (cmake/CorbelPch.cmake)
# need it to accept a header built moments before its use and to skip the checks of __DATE__ and
# of defines that a precompiled header hides from it.
find_program(CCACHE_PROGRAM ccache)
find_program(CORBEL_ENV_PROGRAM env)
if(CCACHE_PROGRAM AND CORBEL_ENV_PROGRAM)
  set(corbel_launcher ${CORBEL_ENV_PROGRAM}
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${corbel_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${corbel_launcher})
endif()

# mold, when installed, links every executable: the test programs are large, with debug
# information and sanitizers, and mold links each in well under half the default linker's CPU
# time. It links in one process (--no-fork), so the time a build reports is all of it.
option(CORBEL_MOLD "Link with mold when it is installed" ON)
if(CORBEL_MOLD)
  find_program(CORBEL_MOLD_PROGRAM mold)
  if(CORBEL_MOLD_PROGRAM)
    include(CheckLinkerFlag)
    check_linker_flag(CXX "-fuse-ld=mold" CORBEL_LINKER_MOLD_WORKS)
    if(CORBEL_LINKER_MOLD_WORKS)
      add_link_options(-fuse-ld=mold -Wl,--no-fork)
    endif()
  endif()
endif()

add_library(corbel_options INTERFACE)
target_compile_options(corbel_options INTERFACE -Wall -Wextra)
# An optimised build with debug information keeps its line tables and variable locations (tracked
# per basic block, not through each assignment, which costs about a quarter of such a compile).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(corbel_options INTERFACE
                         $<$<CONFIG:RelWithDebInfo>:-fno-var-tracking-assignments>)
endif()
# The CI build turns every warning into an error.
option(CORBEL_WERROR "Treat compiler warnings as errors" OFF)
if(CORBEL_WERROR)
  target_compile_options(corbel_options INTERFACE -Werror)
  # GCC 12's optimiser reports a copy of more than half the address space in the standard
  # library's `"text" + std::string&&` at -O2 and above (a known false positive, mended in GCC 13);
  # it stays a warning there, so that an optimised build with -Werror builds.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(corbel_options INTERFACE
                           $<$<NOT:$<CONFIG:Debug>>:-Wno-error=stringop-overflow>)
  endif()
endif()
if(CORBEL_SANITIZE)
  target_compile_options(corbel_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                  -fno-sanitize-recover=undefined)
  # A position-independent program of this build carries millions of relocations (the sanitizers'
  # descriptors of every global and every checked site), which the loader applies at every start:
  # half a second of each test process and each run of the binary. Linked at a fixed address, the
  # linker resolves them once.
  target_link_options(corbel_options INTERFACE -fsanitize=address,undefined -no-pie)
endif()
# ThreadSanitizer, for the tests of the code that runs threads (scripts/run-tests builds them in a
# directory of their own, build-tsan). It cannot be combined with AddressSanitizer.
option(CORBEL_TSAN "Build with ThreadSanitizer (use a build directory of its own)" OFF)
if(CORBEL_TSAN)
  if(CORBEL_SANITIZE OR CORBEL_FUZZ)
    message(FATAL_ERROR "CORBEL_TSAN cannot be combined with CORBEL_SANITIZE or CORBEL_FUZZ")
  endif()
  target_compile_options(corbel_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(corbel_options INTERFACE -fsanitize=thread)
endif()
# The fuzz targets (fuzz/, -DCORBEL_FUZZ=ON) need clang: every library is compiled with the
# fuzzer's coverage hooks and both sanitizers; only the fuzz programs link libFuzzer's main.
option(CORBEL_FUZZ "Build the libFuzzer targets (clang only; use a build directory of its own)" OFF)
if(CORBEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "CORBEL_FUZZ needs clang (Debian: clang-16, libclang-rt-16-dev)")
  endif()
  target_compile_options(corbel_options INTERFACE
                         -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)
  target_link_options(corbel_options INTERFACE -fsanitize=address,undefined)
endif()
