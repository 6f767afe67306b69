#pragma once
// The error of the YAML layer: a description and, when known, the position where reading failed.

#include <optional>
#include <string>

#include "common/error.hpp"
#include "common/yaml/node.hpp"

namespace corbel::yaml {

// what() is the description followed by " at line L column C" (both counted from 1) when the
// error has a position, then "; " and the hint (what to write instead) when there is one.
class Error : public corbel::Error {
 public:
  explicit Error(std::string description, std::optional<Mark> mark = std::nullopt,
                 std::string hint = {});
  const std::string& description() const { return description_; }
  const std::optional<Mark>& mark() const { return mark_; }
  const std::string& hint() const { return hint_; }

 private:
  std::string description_;
  std::optional<Mark> mark_;
  std::string hint_;
};

}  // namespace corbel::yaml
