/*
 * Builds chains of nested exceptions and renders them as text. One recursive walk, collect,
 * unpacks a chain into a list of messages, outermost first, and the rendering functions format
 * that list; the two rethrow functions produce such chains instead. An ErrorMessage passed by the
 * caller replaces what() as the text of each link.
 */
#include "common/error.hpp"

#include <fmt/format.h>

#include "common/error_message.hpp"

namespace corbel {

void rethrow_with_context(const std::string& context) { std::throw_with_nested(Error(context)); }

// The thrown object is an Error whatever the type of `error`, so handlers for a derived type no
// longer match it.
void rethrow_with_prefix(const std::exception& error, const std::string& prefix) {
  Error prefixed(prefix + error.what());
  if (const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
      nested != nullptr && nested->nested_ptr()) {
    try {
      // throw_with_nested captures the exception being handled. Rethrowing the inner cause first
      // makes that the cause; otherwise `error` itself would be nested and its message would
      // appear twice.
      nested->rethrow_nested();
    } catch (...) {
      std::throw_with_nested(prefixed);
    }
  }
  throw prefixed;
}

namespace {

std::string own_message(const std::exception& error) { return error.what(); }

void collect(const std::exception& error, std::vector<std::string>& out,
             const ErrorMessage& message) {
  out.push_back(message(error));
  try {
    // Does nothing when there is no cause, which ends the recursion. A cause not derived from
    // std::exception gives a fixed text and ends the walk.
    std::rethrow_if_nested(error);
  } catch (const std::exception& cause) {
    collect(cause, out, message);
  } catch (...) {
    out.emplace_back("unknown error");
  }
}

// Writes `text` after `prefix`; continuation lines are indented by `indent` spaces.
void append_indented(std::string& out, const std::string& prefix, const std::string& text,
                     std::size_t indent) {
  out += prefix;
  for (char c : text) {
    out += c;
    if (c == '\n') out.append(indent, ' ');
  }
  out += '\n';
}

// The message and, when there are causes, a blank line, "Caused by:" and the causes; every
// line ends with a line break.
std::string render_chain(const std::vector<std::string>& chain) {
  std::string out = chain.front() + "\n";
  if (chain.size() == 1) return out;
  out += "\nCaused by:\n";
  if (chain.size() == 2) {
    append_indented(out, "    ", chain[1], 4);
    return out;
  }
  for (std::size_t i = 1; i < chain.size(); ++i) {
    // A five-wide number plus colon and space makes 7 columns, the indent of continuation lines.
    // Numbering starts at 0, so chain[1] is shown as 0.
    append_indented(out, fmt::format("{:>5}: ", i - 1), chain[i], 7);
  }
  return out;
}

}  // namespace

std::vector<std::string> error_chain(const std::exception& error) {
  std::vector<std::string> out;
  collect(error, out, own_message);
  return out;
}

std::vector<std::string> error_chain(const std::exception_ptr& error) {
  return error_chain(error, own_message);
}

std::vector<std::string> error_chain(const std::exception_ptr& error, const ErrorMessage& message) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::vector<std::string> out;
    collect(e, out, message);
    return out;
  } catch (...) {
    return {"unknown error"};
  }
}

std::string render_error(const std::exception& error) {
  return "Error: " + render_chain(error_chain(error));
}

std::string render_error(const std::exception_ptr& error) {
  return "Error: " + render_chain(error_chain(error));
}

std::string render_error(const std::exception_ptr& error, const ErrorMessage& message) {
  return "Error: " + render_chain(error_chain(error, message));
}

std::string multi_line_error(const std::exception_ptr& error) {
  std::string text = render_chain(error_chain(error));
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string error_text(const std::exception& error) {
  return fmt::to_string(fmt::join(error_chain(error), ": "));
}

std::string direct_cause_text(const std::exception& error) {
  std::vector<std::string> chain = error_chain(error);
  // chain[0] exists because collect pushes the outer message before looking for causes.
  return chain.size() > 1 ? chain[1] : chain[0];
}

}  // namespace corbel
