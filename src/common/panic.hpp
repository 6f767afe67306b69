#pragma once
// Broken invariants. Outside a web request a panic writes a crash report (unless CORBEL_BACKTRACE
// is set), prints a short apology and ends the process with status 101. Inside a request scope it
// throws RequestPanic, which ends only that request.

#include <stdexcept>
#include <string>

namespace corbel {

inline constexpr const char* kBacktraceEnvVar = "CORBEL_BACKTRACE";
inline constexpr int kPanicExitStatus = 101;

class RequestPanic : public std::runtime_error {
 public:
  explicit RequestPanic(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] void panic(const std::string& message);

// Installs the crash-report hook, unless CORBEL_BACKTRACE is set (to any value, even empty). Also
// routes uncaught exceptions through the panic path.
void install_crash_report_hook();

// While alive, panics on this thread throw RequestPanic instead of ending the process.
class RequestPanicScope {
 public:
  RequestPanicScope();
  ~RequestPanicScope();
  RequestPanicScope(const RequestPanicScope&) = delete;
  RequestPanicScope& operator=(const RequestPanicScope&) = delete;
};

// The text printed on standard error by the hook for a report at `report_path` (empty when the
// report could not be written).
std::string crash_message(const std::string& report_path);

}  // namespace corbel
