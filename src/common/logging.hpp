#pragma once
// Diagnostic logging: lines with a level, a target (the module path of the writing code, such as
// "corbel_core::logging") and a message, filtered by directives and written to standard output.
//
//   corbel::logging::debug(corbel::logging::kHttpClientTarget, "GET {} answered {}", url, status);
//   corbel::logging::info(corbel::core::log_targets::kAccessGraph, "{} nodes", count);
//
// Each layer names its targets in one header, `<layer>/log_targets.hpp` (core's in
// core/model/log_targets.hpp, this layer's in common/log_targets.hpp).

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/log_targets.hpp"

namespace corbel::logging {

// Ordered from least to most verbose.
enum class LevelFilter { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };
// Levels of events.
enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_filter_name(LevelFilter level);

// The environment variable that, when set, holds the whole filter directive text.
inline constexpr const char* kLogEnvVar = "CORBEL_LOG";

// Handle to the installed, replaceable filter.
class ReloadHandle {
 public:
  ReloadHandle() = default;

 private:
  friend void update_logging_level(ReloadHandle handle, std::optional<LevelFilter> level);
  friend ReloadHandle setup_logging(std::optional<LevelFilter> level);
  bool valid_ = false;
};

// Installs the process-wide logging (once per process) and returns the reload handle.
ReloadHandle setup_logging(std::optional<LevelFilter> level);
// Replaces the filter: the directive of CORBEL_LOG when set, else the default for `level`.
void update_logging_level(ReloadHandle handle, std::optional<LevelFilter> level);

// The directive text chosen for a level (CORBEL_LOG's value when set).
std::string choose_directive(std::optional<LevelFilter> level);

bool enabled(Level level, std::string_view target);
// Writes one log line (whether the filter lets it through is the caller's test, `enabled`).
void write_line(Level level, std::string_view target, std::string_view message);

template <class... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(level, target))
    write_line(level, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(Level::Error, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(Level::Warn, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(Level::Info, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(Level::Debug, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(Level::Trace, target, f, std::forward<Args>(a)...);
}

}  // namespace corbel::logging
