#include "core/connectors/setup_questions.hpp"

#include "common/console.hpp"
#include "common/error.hpp"

namespace corbel::core::connectors {

std::string skip_hint(std::string_view service) {
  const auto yellow_italic = [](std::string_view text) {
    return console::yellow(console::italic(text));
  };
  return "\n\nTo skip " + std::string(service) + " setup, enter " + yellow_italic(kSkipAnswer) +
         ". You can add connectors later by running " + yellow_italic("corbel add") + ".";
}

bool is_skip(std::string_view error_text) {
  return error_text.find(kSkipped) != std::string_view::npos;
}

void skip() { throw Error(std::string(kSkipped)); }

std::string unless_skipped(std::string answer) {
  if (answer == kSkipAnswer) skip();
  return answer;
}

}  // namespace corbel::core::connectors
