#pragma once
// The parts of an absolute URL that messages name, read with libcurl's URL parser.

#include <optional>
#include <string>

namespace corbel::http {

// "host" or "host:port" when the URL gives a port; the URL itself when it cannot be parsed.
std::string authority_of(const std::string& url);

// The host part of a URL; the URL itself when it cannot be parsed.
std::string host_of(const std::string& url);

// `reference` (absolute, or relative as a Location header may be) resolved against `base`; none
// when either cannot be parsed.
std::optional<std::string> resolve_url(const std::string& base, const std::string& reference);

// Whether both URLs name the same scheme, host and port (a default port counts as given).
bool same_origin(const std::string& a, const std::string& b);

}  // namespace corbel::http
