# Compiler launcher, warnings and sanitizers shared by every target.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_library(corbel_options INTERFACE)
target_compile_options(corbel_options INTERFACE -Wall -Wextra)
# The CI build turns every warning into an error.
option(CORBEL_WERROR "Treat compiler warnings as errors" OFF)
if(CORBEL_WERROR)
  target_compile_options(corbel_options INTERFACE -Werror)
endif()
if(CORBEL_SANITIZE)
  target_compile_options(corbel_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                  -fno-sanitize-recover=undefined)
  target_link_options(corbel_options INTERFACE -fsanitize=address,undefined)
endif()
