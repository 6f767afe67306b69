#pragma once
// The lines an apply ends with, after its closing diff: what the connectors said the platforms
// show late.
//
//   std::cout << render::apply_notices_text(outcome);

#include <string>

#include "engine/apply.hpp"

namespace corbel::cli::render {

// Each connector's notice on a line of its own, in connector order, a notice that several
// connectors gave printed once; empty when there are none.
std::string apply_notices_text(const engine::ApplyOutcome& outcome);

}  // namespace corbel::cli::render
