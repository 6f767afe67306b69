#pragma once
// Full Unicode case mapping of UTF-8 texts with the root locale, so the result never depends on
// the user's language: "ß" upper-cases to "SS", and "I" lower-cases to "i" (no Turkish dotless
// i). Bytes that are not UTF-8 come out as U+FFFD.

#include <string>
#include <string_view>

namespace corbel::text {

std::string unicode_lowercase(std::string_view text);
std::string unicode_uppercase(std::string_view text);

}  // namespace corbel::text
