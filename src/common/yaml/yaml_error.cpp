#include "common/yaml/yaml_error.hpp"

#include <fmt/format.h>

namespace corbel::yaml {

namespace {

std::string render(const std::string& description, const std::optional<Mark>& mark,
                   const std::string& hint) {
  std::string out = description;
  if (mark) out += fmt::format(" at line {} column {}", mark->line + 1, mark->column + 1);
  if (!hint.empty()) out += "; " + hint;
  return out;
}

}  // namespace

Error::Error(std::string description, std::optional<Mark> mark, std::string hint)
    : corbel::Error(render(description, mark, hint)),
      description_(std::move(description)),
      mark_(mark),
      hint_(std::move(hint)) {}

}  // namespace corbel::yaml
