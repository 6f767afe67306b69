#pragma once
// The error of the YAML layer: a description and, when known, the position where reading failed.

#include <optional>
#include <string>

#include "common/error.hpp"
#include "common/yaml/node.hpp"

namespace corbel::yaml {

// what() is the description followed by " at line L column C" (both counted from 1) when the
// error has a position.
class Error : public corbel::Error {
 public:
  explicit Error(std::string description, std::optional<Mark> mark = std::nullopt);
  const std::string& description() const { return description_; }
  const std::optional<Mark>& mark() const { return mark_; }

 private:
  std::string description_;
  std::optional<Mark> mark_;
};

}  // namespace corbel::yaml
