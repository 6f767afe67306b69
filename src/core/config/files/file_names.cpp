#include "core/config/files/file_names.hpp"

namespace corbel::core::config::files {

namespace {
constexpr std::string_view kReplaced = "/\\?|<>:*\"+,;=[]";
}  // namespace

std::string sanitize_file_name(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (kReplaced.find(c) != std::string_view::npos) c = '_';
  }
  if (!out.empty() && out.back() == '.') out += '_';
  return out;
}

}  // namespace corbel::core::config::files
