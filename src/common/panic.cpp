/*
 * Ends the process on a broken invariant or an uncaught exception, or turns the panic into an
 * exception while a request scope is open on the thread. Both `panic` and the terminate handler
 * lead to `crash`, which either writes a TOML report and prints an apology or, without the hook,
 * prints a single line. The hook flag is shared by the process, while the scope depth belongs to
 * each thread.
 */
#include "common/panic.hpp"

#include <fmt/format.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <boost/stacktrace.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <sstream>

#include "common/fs.hpp"
#include "common/text/json_quote.hpp"
#include "common/text/utf8.hpp"

namespace corbel {

namespace {

constexpr const char* kProgramName = "corbel_cli";
constexpr const char* kProgramVersion = "0.1.0";
constexpr const char* kAuthors = "Corbel maintainers";

std::atomic<bool> g_hook_installed{false};
// A depth instead of a flag, so that leaving an inner scope (2 to 1) keeps the outer one in force.
// A thread started during a request begins at 0, so a panic there ends the process.
thread_local int t_request_depth = 0;

// TOML basic strings share JSON's escapes.
std::string toml_string(const std::string& text) { return text::json_quote(text); }

std::string operating_system() {
  utsname u{};
  if (::uname(&u) != 0) return "unknown";
  return fmt::format("{} {} {}", u.sysname, u.release, u.machine);
}

// Writes the report file and returns its path, or an empty text on failure.
std::string write_report(const std::string& cause) {
  try {
    // A random name keeps reports of separate crashes from replacing each other.
    auto uuid = boost::uuids::random_generator()();
    auto path = std::filesystem::temp_directory_path() /
                ("report-" + boost::uuids::to_string(uuid) + ".toml");
    std::ostringstream trace;
    trace << boost::stacktrace::stacktrace();
    std::string report = fmt::format(
        "name = {}\noperating_system = {}\nversion = {}\nexplanation = {}\ncause = {}\n"
        "method = \"Panic\"\nbacktrace = {}\n",
        toml_string(kProgramName), toml_string(operating_system()), toml_string(kProgramVersion),
        toml_string("the program stopped at a broken invariant"), toml_string(cause),
        toml_string(trace.str()));
    fs::write_file_atomic(path, report);
    return path.string();
  } catch (...) {
    // A failed report must not hide the crash itself; the empty path makes `crash_message` say
    // that no file was stored.
    return "";
  }
}

[[noreturn]] void crash(const std::string& cause) {
  std::fflush(stdout);
  if (g_hook_installed.load()) {
    std::string path = write_report(cause);
    std::string text = "\x1b[31m" + crash_message(path) + "\x1b[0m";
    if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size()) std::abort();
  } else {
    std::string text = fmt::format("{} panicked: {}\n", kProgramName, cause);
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
  std::fflush(stderr);
  // _Exit runs no destructors or exit handlers and need not flush streams, hence the explicit
  // flushes above.
  std::_Exit(kPanicExitStatus);
}

void terminate_handler() {
  std::string cause = "terminate called without an active exception";
  // There is no current exception when std::terminate is reached another way, such as by
  // destroying a joinable thread; the default text then stands.
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      cause = e.what();
    } catch (...) {
      cause = "unknown exception";
    }
  }
  crash(cause);
}

}  // namespace

std::string crash_message(const std::string& report_path) {
  std::string out = fmt::format(
      "{} had a problem and crashed. To help us diagnose the problem you can send us a crash "
      "report.\n\n",
      kProgramName);
  out += fmt::format(
      "We have generated a report file at \"{}\". Submit an issue or email with the subject of "
      "\"{} Crash Report\" and include the report as an attachment.\n\n",
      report_path.empty() ? "<Failed to store file to disk>" : report_path, kProgramName);
  if (std::string_view(kAuthors).size() > 0) out += fmt::format("- Contact: {}\n", kAuthors);
  out += "Thank you!\n";
  return out;
}

void panic(const std::string& message) {
  if (t_request_depth > 0) throw RequestPanic(message);
  crash(message);
}

void install_crash_report_hook() {
  // A value that is not valid UTF-8 counts as not set; any other value, even empty, disables it.
  const char* value = std::getenv(kBacktraceEnvVar);
  if (value == nullptr || !text::is_valid_utf8(value)) g_hook_installed.store(true);
  // Set in either case, so uncaught exceptions also end with the panic status when the report is
  // disabled.
  std::set_terminate(terminate_handler);
}

RequestPanicScope::RequestPanicScope() { ++t_request_depth; }
RequestPanicScope::~RequestPanicScope() { --t_request_depth; }

}  // namespace corbel
