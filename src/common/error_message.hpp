#pragma once
// Errors shown with the text of each link chosen by the caller: an error that carries a record
// instead of finished text (findings, a place in a file) is shown by the layer that prints it.

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace corbel {

// The text shown for one error of a chain.
using ErrorMessage = std::function<std::string(const std::exception&)>;

// error_chain (common/error.hpp) with each link's text given by `message`.
std::vector<std::string> error_chain(const std::exception_ptr& error, const ErrorMessage& message);

// render_error (common/error.hpp) with each link's text given by `message`.
std::string render_error(const std::exception_ptr& error, const ErrorMessage& message);

}  // namespace corbel
