#pragma once
// The set-up questions of a new Snowflake connector: the account, user, role and warehouse, and
// the key of its key-pair login (one given, or a pair made under the set-up's key directory),
// asked again until the connection check passes or the user skips.

#include "core/connectors/setup_questions.hpp"

namespace corbel::snowflake::setup {

// The credentials answered, the url credential added from CORBEL_SNOWFLAKE_URL when it is set;
// throws the skip error when the user skips.
core::connectors::CredentialsMap ask_questions(const core::connectors::SetupContext& setup);

}  // namespace corbel::snowflake::setup
