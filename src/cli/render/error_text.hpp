#pragma once
// The texts of errors that carry records instead of finished text: the findings of a validation,
// each item red when the console colours text, and the places in the tags file, the marker under
// the position always red.
//
//   std::cerr << render_error(std::current_exception(), shown_error_message);

#include <exception>
#include <string>

#include "core/config/users/error_list.hpp"
#include "core/graph/tags/tag_parser_text.hpp"

namespace corbel::cli::render {

// One " - " item per finding, each red when the console colours text, joined by line feeds.
std::string error_list_text(const core::config::users::ErrorList& findings);

// The snippet with its marker line in red ("\x1b[31m" ... "\x1b[39m"), whatever the console.
std::string error_snippet_text(const core::graph::tags::ErrorSnippet& snippet);

// The text shown for one error of a chain: a findings error as its heading, a line feed and
// error_list_text; a snippet error as its pieces with error_snippet_text; any other its message.
std::string shown_error_message(const std::exception& error);

}  // namespace corbel::cli::render
