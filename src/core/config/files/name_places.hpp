#pragma once
// Finding a name again in a project file after its record was read, so that a finding about the
// name can say where it stands, and the names a slip of the keyboard most likely meant.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/yaml/node.hpp"

namespace corbel::core::config::files {

// The place of the first scalar equal to `value` that is the value of a key `key`, or an item of
// the sequence under such a key, anywhere in the first document of `text`; none when there is no
// such scalar or the text does not parse.
std::optional<yaml::Mark> find_value_mark(std::string_view text, std::string_view key,
                                          std::string_view value);

// " at line L column C" (counted from 1), or nothing without a place.
std::string position_text(const std::optional<yaml::Mark>& mark);

// The name of `names` other than `name` that equals it but for (Unicode) case.
std::optional<std::string> same_but_for_case(std::string_view name,
                                             const std::vector<std::string>& names);

// The name of `names` that `name` most likely meant: one that equals it but for case, else one a
// few letters away.
std::optional<std::string> nearest_existing_name(std::string_view name,
                                                 const std::vector<std::string>& names);

}  // namespace corbel::core::config::files
