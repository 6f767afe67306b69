#pragma once
// The set-up's texts as the terminal shows them: each piece in the style of its kind.

#include <string>

#include "core/connectors/setup_text.hpp"

namespace corbel::cli::setup {

// Literals in italics, commands in yellow italics, notes in yellow, errors in red, plain words as
// they are (each style only where the console shows styles).
std::string styled(const core::connectors::SetupText& text);

}  // namespace corbel::cli::setup
