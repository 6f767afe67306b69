/*
 * Renders findings as dashed lines and puts them under a heading in an error.
 */
#include "core/config/users/error_list.hpp"

#include <fmt/format.h>

#include <ranges>
#include <utility>

namespace corbel::core::config::users {

std::string format_error_list_item(std::string_view message) {
  std::string item = " - ";
  item += message;
  return item;
}

std::string format_error_list(const ErrorList& messages) {
  return fmt::to_string(fmt::join(messages | std::views::transform(format_error_list_item), "\n"));
}

// The base is initialised first, so the message is built before both arguments are moved into the
// members. Without findings it is the heading and a line feed.
FindingsError::FindingsError(std::string heading, ErrorList findings)
    : Error(heading + "\n" + format_error_list(findings)),
      heading_(std::move(heading)),
      findings_(std::move(findings)) {}

}  // namespace corbel::core::config::users
