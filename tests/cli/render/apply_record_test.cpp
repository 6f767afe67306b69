// The record of an apply as each change ends: its plan text, its outcome and, for a failed
// change, the platform's error under the outcome.
#include <gtest/gtest.h>

#include "cli/render/apply_report.hpp"

namespace corbel::cli::render {
namespace {

using Ending = core::connectors::ApplyProgress::Ending;

// The plan text is indented by two spaces and the reason by five, which puts it under the
// outcome's words. Control characters in the reason are escaped, so a line break becomes a visible
// \n and the error stays on one line. With an empty reason that line is dropped altogether,
// leaving no blank line behind.
TEST(ApplyRecord, AFailedChangeIsFollowedByThePlatformsError) {
  const struct {
    const char* label;
    Ending ending;
    std::string reason;
    std::string shown;
  } cases[] = {
      {"failed, with the statement's message and code", Ending::Failed,
       "HTTP status client error (422 Unprocessable Entity) for url (u): Insufficient privileges "
       "(code 003001)",
       "sf:\n  GRANT ROLE \"R\" TO USER \"A\";\n  => failed\n     HTTP status client error (422 "
       "Unprocessable Entity) for url (u): Insufficient privileges (code 003001)\n"},
      {"failed, a control character in the platform's words", Ending::Failed,
       "403 Forbidden: no\x1b[2J\nmore",
       "sf:\n  GRANT ROLE \"R\" TO USER \"A\";\n  => failed\n     403 Forbidden: "
       "no\\u{1b}[2J\\nmore\n"},
      {"failed, no reason known", Ending::Failed, "",
       "sf:\n  GRANT ROLE \"R\" TO USER \"A\";\n  => failed\n"},
      {"succeeded", Ending::Succeeded, "",
       "sf:\n  GRANT ROLE \"R\" TO USER \"A\";\n  => succeeded\n"},
      {"not sent", Ending::NotSent, "",
       "sf:\n  GRANT ROLE \"R\" TO USER \"A\";\n  => not sent: an earlier change failed\n"},
  };
  // The second argument is true throughout, and each expected text opens with the connector's
  // line; the text for false isn't covered here. The label tells which case failed.
  for (const auto& c : cases) {
    EXPECT_EQ(ended_change_text("sf", true, "GRANT ROLE \"R\" TO USER \"A\";", c.ending, c.reason),
              c.shown)
        << c.label;
  }
}

}  // namespace
}  // namespace corbel::cli::render
