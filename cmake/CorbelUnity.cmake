# Unity build (-DCORBEL_UNITY=ON): each target compiles its sources in batches, one translation
# unit per batch, so the headers that every file reads are parsed, and their templates and inline
# functions instantiated and compiled, once per batch rather than once per file. It is off by
# default: a developer's build compiles every file on its own, which rebuilds faster after editing
# one file and checks that each file includes what it uses. scripts/build and scripts/run-tests
# build unity.
option(CORBEL_UNITY "Compile each target's sources in batches (a unity build)" OFF)
set(CORBEL_UNITY_BATCH_SIZE 16 CACHE STRING "Source files per unity batch")

# The log target of a file, `kTarget`, is a constant that dozens of source files define for
# themselves. In a batch each file gets its own spelling of it: before each file the name is
# defined as a macro that appends the file's unique id, and it is undefined after the file. No
# header declares or uses the name.
set(corbel_unity_file_local_names kTarget)

# Sets the unity properties on every library and executable under `dir`.
function(corbel_apply_unity dir)
  if(NOT CORBEL_UNITY)
    return()
  endif()
  set(before "#define CORBEL_UNITY_PASTE(a, b) a##_##b\n#define CORBEL_UNITY_NAME(a, b) CORBEL_UNITY_PASTE(a, b)")
  set(after "")
  foreach(name IN LISTS corbel_unity_file_local_names)
    string(APPEND before "\n#define ${name} CORBEL_UNITY_NAME(${name}, CORBEL_UNITY_ID)")
    string(APPEND after "#undef ${name}\n")
  endforeach()
  corbel_compiled_targets(${dir} targets)
  foreach(target IN LISTS targets)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                                               UNITY_BUILD_BATCH_SIZE ${CORBEL_UNITY_BATCH_SIZE}
                                               UNITY_BUILD_UNIQUE_ID CORBEL_UNITY_ID
                                               UNITY_BUILD_CODE_BEFORE_INCLUDE "${before}"
                                               UNITY_BUILD_CODE_AFTER_INCLUDE "${after}")
  endforeach()
endfunction()
