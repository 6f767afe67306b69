# Unity build (-DCORBEL_UNITY=ON): each target compiles its sources in batches, one translation
# unit per batch, so the headers that every file reads are parsed, and their templates and inline
# functions instantiated and compiled, once per batch rather than once per file. It is off by
# default: a developer's build compiles every file on its own, which rebuilds faster after editing
# one file and checks that each file includes what it uses. scripts/build and scripts/run-tests
# build unity.
option(CORBEL_UNITY "Compile each target's sources in batches (a unity build)" OFF)
set(CORBEL_UNITY_BATCH_SIZE 32 CACHE STRING "Source files per unity batch")

# A batch of a test program can take several GB of memory to compile, so a unity build under Ninja
# runs no more compilations at once than the machine's memory holds at 3 GB each (linking and
# the other steps are not limited by this).
if(CORBEL_UNITY AND CMAKE_GENERATOR MATCHES "Ninja")
  cmake_host_system_information(RESULT corbel_memory_mb QUERY TOTAL_PHYSICAL_MEMORY)
  math(EXPR corbel_compile_jobs "${corbel_memory_mb} / 3072")
  if(corbel_compile_jobs LESS 1)
    set(corbel_compile_jobs 1)
  endif()
  set_property(GLOBAL APPEND PROPERTY JOB_POOLS corbel_compile=${corbel_compile_jobs})
  set(CMAKE_JOB_POOL_COMPILE corbel_compile)
endif()

# Sets the unity properties on every library and executable under `dir`.
function(corbel_apply_unity dir)
  if(NOT CORBEL_UNITY)
    return()
  endif()
  corbel_compiled_targets(${dir} targets)
  foreach(target IN LISTS targets)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                                               UNITY_BUILD_BATCH_SIZE ${CORBEL_UNITY_BATCH_SIZE})
  endforeach()
endfunction()
