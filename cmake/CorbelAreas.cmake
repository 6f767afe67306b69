# One static library per source area. Sources are collected from the area's directory so that
# adding a file needs no edit here.
function(corbel_area name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARGN})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC corbel_options ${ARGN})
endfunction()

# A test executable registered with CTest test by test. Tests of the command line and the
# end-to-end tests run the built binary, so they depend on it.
function(corbel_test_executable name sources library)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE corbel_test_support ${library})
  if(library STREQUAL "corbel_cli")
    add_dependencies(${name} corbel)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
