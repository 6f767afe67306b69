# One static library per layer. Sources are collected from the layer's directory so that adding a
# file needs no edit here.
#
# Each layer sees only its own headers and those of the layers it links: its include root is a
# directory under the build tree that holds a link to the layer's own source directory alone, and
# the include roots of lower layers reach it through their PUBLIC link. An include of a higher
# layer's header therefore fails to compile ("No such file or directory"), so the build enforces
# the direction of the layers.
#
# A directory below another layer's directory may be a layer of its own, defined first (a small
# part of a platform that other platforms share): its sources then belong to it alone.
function(corbel_layer name dir)
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  get_filename_component(parent ${root}/${dir} DIRECTORY)
  # A build tree made before the layer's directory moved one level down holds the old link where
  # the parent directory now goes.
  if(IS_SYMLINK ${parent})
    file(REMOVE ${parent})
  endif()
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${root}/${dir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${dir} ${root}/${dir} SYMBOLIC)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
  get_property(layer_dirs GLOBAL PROPERTY CORBEL_LAYER_DIRS)
  foreach(layer_dir IN LISTS layer_dirs)
    if(layer_dir MATCHES "^${dir}/")
      list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/src/${layer_dir}/")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY CORBEL_LAYER_DIRS ${dir})
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE ${ARGN})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC corbel_options ${ARGN})
endfunction()

# A test executable registered with CTest test by test, each test labelled with the executable's
# name (`ctest -L '^test_tableau$'`). Tests of the command line and the end-to-end tests run the
# built binary, so they depend on it. A parameterised test is registered
# under its own name, not with its parameter's printed value: for a parameter without a printer
# that value is the bytes of its pointers, which change from build to build.
function(corbel_test_executable name sources library)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE corbel_test_support ${library})
  if(library STREQUAL "corbel_cli")
    add_dependencies(${name} corbel)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES LABELS ${name})
endfunction()

# The C++ libraries and executables defined in `dir` and the directories below it, into `out`.
function(corbel_compiled_targets dir out)
  set(found "")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    corbel_compiled_targets(${subdir} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
