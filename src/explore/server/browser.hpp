#pragma once
// Opening a URL in the user's browser: the program named by $BROWSER when it is set and not
// empty, else xdg-open, started directly with the URL as its one argument (no shell), its
// standard streams on /dev/null.

#include <optional>
#include <string>

namespace corbel::explore {

// Starts the browser on `url` and waits a short while for the launcher to finish. The error's
// text when it cannot be started or ends with a failure status; nothing on success, also when
// the browser is still running after the wait (it is left to run).
std::optional<std::string> open_in_browser(const std::string& url);

}  // namespace corbel::explore
