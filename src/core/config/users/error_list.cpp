#include "core/config/users/error_list.hpp"

#include <fmt/format.h>

#include <ranges>

#include "common/console.hpp"

namespace corbel::core::config::users {

std::string format_error_list_item(std::string_view message) {
  std::string item = " - ";
  item += message;
  return console::red(item);
}

std::string format_error_list(const ErrorList& messages) {
  return fmt::to_string(fmt::join(messages | std::views::transform(format_error_list_item), "\n"));
}

}  // namespace corbel::core::config::users
