#pragma once
// The explore server's fallback: the embedded web UI, file by file.
//
// The request path loses every leading "/"; the bare target "/" (no query) means "index.html".
// A file found in the embedded table is answered 200 with the Content-Type of its extension and
// its bytes; anything else is answered 404 with the body "404" and no Content-Type.

#include <string_view>

#include "explore/server/router.hpp"

namespace corbel::explore {

// The media type of a file name's extension ("application/octet-stream" when the extension is
// unknown or the name has none).
std::string_view content_type_for(std::string_view file_name);

HttpResponse static_handler(const RouteRequest& request);

}  // namespace corbel::explore
