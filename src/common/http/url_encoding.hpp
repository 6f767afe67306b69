#pragma once
// Percent-encoding of values that are put into URLs.

#include <string>
#include <string_view>

namespace corbel::http {

// `value` as one URL path segment: every byte other than ASCII letters, digits and "-._~" is
// written as %XX (upper-case hex), so "/", "?", "#" and "%" in a value cannot change the path.
std::string encode_path_segment(std::string_view value);

}  // namespace corbel::http
