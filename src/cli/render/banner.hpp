#pragma once
// The product banner that `corbel new` shows above its questions.

#include <string>

namespace corbel::cli::render {

// The product word over LABS in block letters: a leading line break, no trailing one.
std::string banner_text();
// The banner in its colour on standard output, preceded by one line break and followed by two.
void print_banner();

}  // namespace corbel::cli::render
