#pragma once
// The text of a plan as `plan` prints it.

#include <string>

#include "engine/plan.hpp"

namespace corbel::cli::render {

// "No changes found" when nothing differs; otherwise per connector its name and a colon, then each
// planned change indented by two spaces and followed by an empty line, and two more line breaks
// after the connector's last change ("  No changes planned" and one empty line for a connector
// with nothing to do).
std::string plan_report(const engine::PlanOutcome& plan);

// The line `plan` starts with when it does not fetch first: the plan is made from the last fetch,
// and `corbel plan -f` fetches before it.
std::string plan_without_fetch_text();

}  // namespace corbel::cli::render
