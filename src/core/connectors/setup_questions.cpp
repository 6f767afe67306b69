/*
 * Carries the skip convention: unless_skipped turns the skip answer into an error whose text is
 * kSkipped, and is_skip looks for that text in an error's message.
 */
#include "core/connectors/setup_questions.hpp"

#include <string>

#include "common/error.hpp"

namespace corbel::core::connectors {

SetupText skip_hint(std::string_view service) {
  return "\n\nTo skip " + std::string(service) + " setup, enter " +
         command(std::string(kSkipAnswer)) + ". You can add connectors later by running " +
         command("corbel add") + ".";
}

bool is_skip(std::string_view error_text) {
  // A substring search, so the mark is still found when context surrounds it.
  return error_text.find(kSkipped) != std::string_view::npos;
}

void skip() { throw Error(std::string(kSkipped)); }

std::string unless_skipped(std::string answer) {
  if (answer == kSkipAnswer) skip();
  return answer;
}

}  // namespace corbel::core::connectors
