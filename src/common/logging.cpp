/*
 * Turns a comma-separated directive text into a filter and writes the events that pass it to
 * standard error through one spdlog logger. Set-up creates the logger once and then installs a
 * filter; a later level change swaps only the filter. An event first asks `enabled`, which
 * compares its level with that of the most specific matching directive, and then goes through
 * `write_line` to the sink and the console. Filter and logger live in one process-wide state
 * behind a reader-writer lock. Until set-up has run, `enabled` answers false and events are
 * dropped.
 */
#include "common/logging.hpp"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "common/console.hpp"
#include "common/standard_streams.hpp"
#include "common/text/ascii.hpp"
#include "common/text/control_chars.hpp"

namespace corbel::logging {

namespace {

struct Directive {
  std::string target;  // empty: applies to every target
  LevelFilter level;
};

// A parsed filter: the most specific matching directive decides.
struct Filter {
  std::vector<Directive> directives;  // sorted by target length, longest first

  // A directive covers its own target and those below it, split at "::", so `corbel_http` covers
  // `corbel_http::client` but not `corbel_https`. The list runs from longest to shortest, so the
  // first match is the most specific. With no match, nothing is let through.
  LevelFilter level_for(std::string_view target) const {
    for (const auto& d : directives) {
      if (d.target.empty() || target == d.target ||
          (target.size() > d.target.size() + 1 && target.substr(0, d.target.size()) == d.target &&
           target.substr(d.target.size(), 2) == "::")) {
        return d.level;
      }
    }
    return LevelFilter::Off;
  }
};

std::optional<LevelFilter> parse_level(std::string_view text) {
  const std::string lower = text::ascii_lowercase(text);
  if (lower == "off") return LevelFilter::Off;
  if (lower == "error") return LevelFilter::Error;
  if (lower == "warn") return LevelFilter::Warn;
  if (lower == "info") return LevelFilter::Info;
  if (lower == "debug") return LevelFilter::Debug;
  if (lower == "trace") return LevelFilter::Trace;
  return std::nullopt;
}

// The cast matters because std::isalnum is undefined for negative char values.
bool is_target_text(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' ||
           c == '.';
  });
}

std::string trim_space(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Builds a filter from comma-separated directives; directives that do not parse are skipped.
Filter parse_filter(std::string_view text) {
  Filter filter;
  std::size_t start = 0;
  // When no comma is left, `comma` becomes the text's size and `start` moves past it, which ends
  // the loop. An empty text or a trailing comma gives one empty item, which is skipped.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string item = trim_space(text.substr(start, comma - start));
    start = comma + 1;
    if (item.empty()) continue;
    auto eq = item.find('=');
    if (eq == std::string::npos) {
      // A bare word is tried as a level first: `debug` sets the level for targets without their
      // own directive, while `corbel_http` lets everything from that target through.
      if (auto level = parse_level(item)) {
        filter.directives.push_back({"", *level});
      } else if (is_target_text(item)) {
        filter.directives.push_back({item, LevelFilter::Trace});
      }
      continue;
    }
    std::string target = trim_space(std::string_view(item).substr(0, eq));
    auto level = parse_level(trim_space(std::string_view(item).substr(eq + 1)));
    if (level && is_target_text(target)) filter.directives.push_back({target, *level});
  }
  // Later directives for the same target win, so keep the last of each.
  std::vector<Directive> unique;
  // Walking backwards meets the last directive of a target first, so `info,debug` keeps only
  // debug.
  for (auto it = filter.directives.rbegin(); it != filter.directives.rend(); ++it) {
    bool seen = std::any_of(unique.begin(), unique.end(),
                            [&](const Directive& d) { return d.target == it->target; });
    if (!seen) unique.push_back(*it);
  }
  // The empty target has length 0 and sorts last, which makes it the fallback. Two different
  // targets of equal length cannot both match one event, so their order does not matter.
  std::stable_sort(unique.begin(), unique.end(), [](const Directive& a, const Directive& b) {
    return a.target.size() > b.target.size();
  });
  filter.directives = std::move(unique);
  return filter;
}

// Standard error, one event a line, through the console's line writer so that an event never
// lands on a spinner's line. Standard output carries only what a command answers.
class ConsoleLineSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    // The formatter ends the event with a line break, which is stripped below so that the console
    // gets the bare line.
    formatter_->format(msg, formatted);
    std::string_view line(formatted.data(), formatted.size());
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    console::write_line(stderr, line);
  }
  void flush_() override { standard_streams::flush(stderr); }
};

struct State {
  std::shared_mutex mutex;
  Filter filter;
  std::shared_ptr<spdlog::logger> logger;
  bool installed = false;
};

State& state() {
  static State s;
  return s;
}

void install_filter(const std::string& directive) {
  // Parsed before the lock is taken, so that events on other threads wait only for the assignment.
  Filter filter = parse_filter(directive);
  auto& s = state();
  std::unique_lock lock(s.mutex);
  s.filter = std::move(filter);
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Error:
      return spdlog::level::err;
    case Level::Warn:
      return spdlog::level::warn;
    case Level::Info:
      return spdlog::level::info;
    case Level::Debug:
      return spdlog::level::debug;
    case Level::Trace:
      return spdlog::level::trace;
  }
  return spdlog::level::info;
}

}  // namespace

std::string_view level_filter_name(LevelFilter level) {
  switch (level) {
    case LevelFilter::Off:
      return "off";
    case LevelFilter::Error:
      return "error";
    case LevelFilter::Warn:
      return "warn";
    case LevelFilter::Info:
      return "info";
    case LevelFilter::Debug:
      return "debug";
    case LevelFilter::Trace:
      return "trace";
  }
  return "info";
}

std::string choose_directive(std::optional<LevelFilter> level) {
  // A set variable replaces the whole text, and `level` then has no effect. Otherwise Debug gives
  // `debug,corbel_http::server=info` and so on, which keeps the HTTP targets at info while the
  // rest becomes more verbose.
  if (const char* env = std::getenv(kLogEnvVar)) return env;
  return fmt::format("{},{}=info,{}=info,{}=info",
                     level_filter_name(level.value_or(LevelFilter::Info)), kHttpServerTarget,
                     kHttpEngineTarget, kHttpClientTarget);
}

ReloadHandle setup_logging(std::optional<LevelFilter> level) {
  auto& s = state();
  {
    // The lock must end with this block: `install_filter` and the debug line below take the same
    // mutex, which is not recursive.
    std::unique_lock lock(s.mutex);
    if (!s.installed) {
      auto sink = std::make_shared<ConsoleLineSink>();
      s.logger = std::make_shared<spdlog::logger>("corbel", sink);
      s.logger->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %5l %v", spdlog::pattern_time_type::utc);
      // The logger itself passes every level, since `enabled` has already filtered, and flushes
      // after each event.
      s.logger->set_level(spdlog::level::trace);
      s.logger->flush_on(spdlog::level::trace);
      s.installed = true;
    }
  }
  install_filter(choose_directive(level));
  debug(kLoggingTarget, "logging set up");
  ReloadHandle handle;
  handle.valid_ = true;
  return handle;
}

void update_logging_level(ReloadHandle handle, std::optional<LevelFilter> level) {
  if (!handle.valid_ || !state().installed) {
    error(kLoggingTarget, "failed to update logging level: {}", "the logging is not installed");
    return;
  }
  std::string directive = choose_directive(level);
  install_filter(directive);
  debug(kLoggingTarget, "logging filter set to: {}", directive);
}

bool enabled(Level level, std::string_view target) {
  auto& s = state();
  std::shared_lock lock(s.mutex);
  if (!s.installed) return false;
  // A lower number is more severe: under Info (3) a Warn event (2) passes and a Debug event (4)
  // does not. Off is 0, below every event level.
  return static_cast<int>(level) <= static_cast<int>(s.filter.level_for(target));
}

void write_line(Level level, std::string_view target, std::string_view message) {
  auto& s = state();
  std::shared_ptr<spdlog::logger> logger;
  {
    std::shared_lock lock(s.mutex);
    // Copying the pointer keeps the logger alive without holding the lock during the output.
    logger = s.logger;
  }
  // Messages quote names and answers from outside; their control characters are escaped.
  if (logger)
    logger->log(to_spdlog(level), "{}: {}", target, text::escape_control_in_message(message));
}

}  // namespace corbel::logging
