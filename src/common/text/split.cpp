/*
 * Cuts a text at each delimiter into owned strings, keeping empty pieces: "a,,b" gives "a", "" and
 * "b", and "a," ends with "".
 */
#include "common/text/split.hpp"

namespace corbel::text {

std::vector<std::string> split(std::string_view text, char delimiter) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto pos = text.find(delimiter, start);
    if (pos == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

}  // namespace corbel::text
