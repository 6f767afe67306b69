#pragma once
// The gzip forms that the explore server keeps of answers it sends often (the node lists, the
// web UI's scripts and style sheets), compressed once at a fast level, and the reading of a
// request's Accept-Encoding.

#include <string>
#include <string_view>

namespace corbel::explore {

// `data` as one gzip member, compressed at zlib's fastest level.
std::string gzip_compress(std::string_view data);

// Whether an Accept-Encoding value accepts gzip: "gzip" (or "x-gzip"), or "*" when gzip is not
// named, with a quality above zero.
bool accepts_gzip(std::string_view accept_encoding);

}  // namespace corbel::explore
