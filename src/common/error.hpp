#pragma once
// Error values of the program: one message per error, causes chained with std::nested_exception.

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace corbel {

// An error with one message. Context is added by catching an error and rethrowing a new Error
// with std::throw_with_nested, so the original becomes its cause.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// Runs `body`; if it throws, rethrows an Error carrying `context` with the thrown error as its
// cause.
template <class F>
auto with_context(const std::string& context, F&& body) -> decltype(body()) {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    std::throw_with_nested(Error(context));
  }
}

// Rethrows the current exception as the cause of a new Error with `context`. Only valid inside a
// catch block.
[[noreturn]] void rethrow_with_context(const std::string& context);

// Rethrows `error` with `prefix` in front of its message, keeping its causes: how a file's path is
// put before an error about the file. Only valid inside a catch block of `error`.
[[noreturn]] void rethrow_with_prefix(const std::exception& error, const std::string& prefix);

// The message of the error followed by the messages of its causes, outermost first.
std::vector<std::string> error_chain(const std::exception& error);
std::vector<std::string> error_chain(const std::exception_ptr& error);

// A copy of the first error of type E in the chain of `error` (the error itself, then its
// causes, outermost first); none when there is none.
template <class E>
std::optional<E> find_in_chain(const std::exception_ptr& error) {
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const E& found) {
    return found;
  } catch (const std::nested_exception& nested) {
    return find_in_chain<E>(nested.nested_ptr());
  } catch (...) {
    return std::nullopt;
  }
}

// The text printed for an error that ends the program: "Error: <message>" and, when the error has
// causes, a blank line, "Caused by:" and the causes (numbered when there are two or more).
std::string render_error(const std::exception& error);
std::string render_error(const std::exception_ptr& error);

// The same text without "Error: " and without the final line breaks: an error in its
// multi-line form for a log line.
std::string multi_line_error(const std::exception_ptr& error);

// The whole chain on one line, joined by ": " (for log lines and nested messages).
std::string error_text(const std::exception& error);

// The message of the error's direct cause, or the error's own message when it has none: the
// reason under a context such as "creating cual from uri".
std::string direct_cause_text(const std::exception& error);

}  // namespace corbel
