# Precompiled headers: the library headers that nearly every translation unit reads (the standard
# library, nlohmann json, fmt and spdlog, Boost's uuid, yaml-cpp) are compiled once per build into
# corbel_common's header and reused by every other target; the tests have a second one that adds
# GoogleTest and GoogleMock. -DCORBEL_PCH=OFF builds without them.
option(CORBEL_PCH "Precompile the heavy library headers" ON)

set(corbel_pch_headers
    <algorithm> <array> <atomic> <chrono> <compare> <cstddef> <cstdint> <cstdlib> <exception>
    <filesystem> <functional> <map> <memory> <mutex> <optional> <set> <stdexcept> <string>
    <string_view> <system_error> <thread> <tuple> <unordered_map> <unordered_set> <utility>
    <variant> <vector>
    <nlohmann/json.hpp> <fmt/format.h> <spdlog/spdlog.h> <yaml-cpp/yaml.h>
    <boost/uuid/uuid.hpp> <boost/uuid/uuid_hash.hpp> <boost/uuid/uuid_io.hpp>)
set(corbel_test_pch_headers ${corbel_pch_headers} <gtest/gtest.h> <gmock/gmock.h>)

# Gives every C++ target under `dir` one of the two headers: corbel_common owns the library header
# and corbel_test_support the test header, and every other target reuses one of them (the targets
# of tests/, except its loopback fakes and the demo's servers, the test header).
function(corbel_apply_pch dir)
  if(NOT CORBEL_PCH)
    return()
  endif()
  corbel_compiled_targets(${dir} targets)
  foreach(target IN LISTS targets)
    get_target_property(target_dir ${target} SOURCE_DIR)
    if(target STREQUAL "corbel_common")
      target_precompile_headers(${target} PRIVATE ${corbel_pch_headers})
    elseif(target STREQUAL "corbel_test_support")
      target_precompile_headers(${target} PRIVATE ${corbel_test_pch_headers})
    elseif(target_dir MATCHES "/tests(/|$)" AND NOT target_dir MATCHES "/tests/(fakes|tools)$")
      target_precompile_headers(${target} REUSE_FROM corbel_test_support)
    else()
      target_precompile_headers(${target} REUSE_FROM corbel_common)
    endif()
  endforeach()
endfunction()
