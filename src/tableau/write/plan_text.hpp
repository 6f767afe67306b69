#pragma once
// The plan line of one built REST request, as `plan` shows it:
//   "POST /api/3.16/sites/s1/groups\nbody:\n{\n  \"group\": {\n    \"name\": \"g\"\n  }\n}"
// The first line is the method and the URL's path (no scheme, server, query or fragment) with its
// newline. A request with a body adds "body:", a newline and the body as JSON with two-space
// indentation and every object's keys in byte order; a body that is not JSON shows as "null".
// Nothing follows the body.

#include <string>

#include "common/http/request.hpp"

namespace corbel::tableau::write {

// How the first line names the request: by the URL's path alone, or by the whole URL as sent
// (scheme, server, path and query; the path's escapes kept), which the connector's plan shows.
enum class PlanUrl { Path, Full };

std::string request_plan_text(const http::Request& request, PlanUrl url = PlanUrl::Path);

// The method and the URL's path, "POST /api/3.16/sites/s1/groups": how a failed write names what
// it sent (the query and the server are left out; the token travels in a header).
std::string request_line(const http::Request& request);

}  // namespace corbel::tableau::write
