#pragma once
// The message chain of an expected error.

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "common/error.hpp"

namespace corbel::test {

// The messages of the error thrown by `body`, outermost first; fails the test when nothing throws.
inline std::vector<std::string> error_messages(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    return error_chain(e);
  }
  ADD_FAILURE() << "expected an error";
  return {};
}

}  // namespace corbel::test
