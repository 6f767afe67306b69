#pragma once
// The set-up questions of a new dbt connector: the dbt project directory (one holding
// dbt_project.yml and a generated target/manifest.json) and the Snowflake account it builds in.

#include "core/connectors/setup_questions.hpp"

namespace corbel::dbt::setup {

// The credentials answered, with the project directory made absolute and canonical; throws the
// skip error when the user skips.
core::connectors::CredentialsMap ask_questions(const core::connectors::SetupContext& setup);

}  // namespace corbel::dbt::setup
