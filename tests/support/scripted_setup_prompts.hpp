#pragma once
// Set-up prompts answered from a script, for the tests of a connector type's set-up questions:
// every text question and choice takes the next scripted answer, and what was asked and said is
// kept. It reaches the connector layer's contract, so only the tests of the platforms include it.

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "core/connectors/setup_questions.hpp"

namespace corbel::test {

class ScriptedSetupPrompts final : public core::connectors::SetupPrompts {
 public:
  explicit ScriptedSetupPrompts(std::deque<std::string> answers,
                                std::deque<bool> confirmations = {})
      : answers_(std::move(answers)), confirmations_(std::move(confirmations)) {}

  std::string ask(const core::connectors::TextQuestion& question) override {
    asked.push_back(question);
    return next(question.message);
  }
  std::string choose(const core::connectors::ChoiceQuestion& question) override {
    chosen_from.push_back(question);
    return next(question.message);
  }
  bool confirm(const std::string& message) override {
    if (confirmations_.empty()) throw Error("no scripted confirmation for " + message);
    const bool answer = confirmations_.front();
    confirmations_.pop_front();
    return answer;
  }
  void say(const core::connectors::SetupText& text) override {
    said += text.plain();
    said_text += text;
  }

  std::vector<core::connectors::TextQuestion> asked;
  std::vector<core::connectors::ChoiceQuestion> chosen_from;
  // What was said, as words alone and with the kind of each piece.
  std::string said;
  core::connectors::SetupText said_text;

 private:
  std::string next(const std::string& message) {
    if (answers_.empty()) throw Error("no scripted answer for " + message);
    std::string answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  }

  std::deque<std::string> answers_;
  std::deque<bool> confirmations_;
};

}  // namespace corbel::test
