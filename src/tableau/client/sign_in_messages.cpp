/*
 * Recognises a failed sign-in by its wording: the messages of the error's chain are joined into
 * one text, so a known phrase is found beneath added context.
 */
#include "tableau/client/sign_in_messages.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>

#include "common/error.hpp"

namespace corbel::tableau::client {

std::exception_ptr replace_sign_in_error(const std::exception_ptr& error) {
  const std::string text = fmt::to_string(fmt::join(error_chain(error), ": "));
  if (text.find("The personal access token you provided is invalid.") != std::string::npos) {
    return std::make_exception_ptr(Error(kInvalidTokenMessage));
  }
  if (text.find("Signin Error") != std::string::npos) {
    return std::make_exception_ptr(Error(kSignInFailedMessage));
  }
  // The same pointer goes back, keeping the original type and causes.
  return error;
}

}  // namespace corbel::tableau::client
