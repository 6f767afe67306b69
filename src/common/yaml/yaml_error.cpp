#include "common/yaml/yaml_error.hpp"

#include <fmt/format.h>

namespace corbel::yaml {

namespace {

std::string render(const std::string& description, const std::optional<Mark>& mark) {
  if (!mark) return description;
  return fmt::format("{} at line {} column {}", description, mark->line + 1, mark->column + 1);
}

}  // namespace

Error::Error(std::string description, std::optional<Mark> mark)
    : corbel::Error(render(description, mark)), description_(std::move(description)), mark_(mark) {}

}  // namespace corbel::yaml
