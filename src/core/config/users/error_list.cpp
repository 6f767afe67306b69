#include "core/config/users/error_list.hpp"

#include "common/console.hpp"

namespace corbel::core::config::users {

std::string format_error_list_item(std::string_view message) {
  std::string item = " - ";
  item += message;
  return console::red(item);
}

std::string format_error_list(const ErrorList& messages) {
  std::string out;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i > 0) out += '\n';
    out += format_error_list_item(messages[i]);
  }
  return out;
}

}  // namespace corbel::core::config::users
