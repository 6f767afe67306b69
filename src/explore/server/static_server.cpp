/*
 * Answers web requests from a table of files embedded in the program. The request path is turned
 * into a key, a binary search finds the entry, and the reply borrows the entry's bytes and adds a
 * gzip form made beforehand. The gzip forms are matched to the files by position, so the order of
 * EmbeddedAssets::files() has to stay the same while the program runs. The table must also be
 * sorted by key, because the search relies on it.
 */
#include "explore/server/static_server.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/text/ascii.hpp"
#include "explore/server/embedded_assets.hpp"
#include "explore/server/gzip.hpp"

namespace corbel::explore {

namespace {

// Extensions to media types: the bundle's own (html, js, css, png, ico, woff, woff2) and the
// other common web file types.
constexpr std::pair<std::string_view, std::string_view> kMediaTypes[] = {
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"gif", "image/gif"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "application/javascript"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"mjs", "application/javascript"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
    {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},
    {"woff", "application/font-woff"},
    {"woff2", "font/woff2"},
    {"xml", "text/xml"},
};

// The gzip forms of the scripts and style sheets, one per embedded file in table order (empty for
// every other file), compressed once, when the first file is served.
const std::vector<std::string>& gzip_forms() {
  // The initialisation of a local static runs once even when several threads arrive together; the
  // others wait for it and then read the finished list.
  static const std::vector<std::string> forms = [] {
    std::vector<std::string> out;
    for (const EmbeddedFile& f : EmbeddedAssets::files()) {
      const std::string_view type = content_type_for(f.key);
      const bool text = type == "application/javascript" || type == "text/css";
      // Files of other types get an empty string instead of being passed over, so that index i
      // here stays index i in files().
      out.push_back(text ? gzip_compress(f.data) : std::string());
    }
    return out;
  }();
  return forms;
}

}  // namespace

const EmbeddedFile* EmbeddedAssets::get(std::string_view path) {
  std::string key(path);
  // A path written with backslashes finds the same entry: "assets\app.js" is looked up as
  // "assets/app.js".
  std::replace(key.begin(), key.end(), '\\', '/');
  const auto all = files();
  const auto it = std::lower_bound(
      all.begin(), all.end(), key,
      [](const EmbeddedFile& f, const std::string& k) { return f.key < std::string_view(k); });
  // lower_bound stops at the first key that is not below the wanted one, which may be another key:
  // with "a.js" and "c.js" in the table, "b.js" lands on "c.js", and this comparison rejects it.
  if (it == all.end() || it->key != key) return nullptr;
  return &*it;
}

std::string_view content_type_for(std::string_view file_name) {
  const auto slash = file_name.find_last_of('/');
  // Cutting the directories off first keeps their dots out of the search: "v1.2/readme" has no
  // extension.
  const std::string_view base =
      slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const auto dot = base.find_last_of('.');
  if (dot != std::string_view::npos) {
    // The last dot counts and case does not, so "app.min.JS" gives "js".
    const std::string ext = text::ascii_lowercase(base.substr(dot + 1));
    for (const auto& [known, type] : kMediaTypes) {
      if (known == ext) return type;
    }
  }
  return "application/octet-stream";
}

HttpResponse static_handler(const RouteRequest& request) {
  std::string_view path = request.path.empty() ? std::string_view("/") : request.path;
  // Decided before the slashes are removed, since "/", "//" and "/" with a query all end up as the
  // same empty path afterwards.
  const bool bare_root = path == "/" && !request.has_query;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (bare_root) path = "index.html";
  const EmbeddedFile* file = EmbeddedAssets::get(path);
  if (file == nullptr) return HttpResponse{.status = 404, .body = "404"};
  // The entry found lies inside the table itself, so its distance from the start is its index,
  // which also picks its gzip form.
  const std::string& gzip =
      gzip_forms()[static_cast<std::size_t>(file - EmbeddedAssets::files().data())];
  return HttpResponse{.status = 200,
                      .content_type = std::string(content_type_for(file->key)),
                      .borrowed_body = file->data,
                      .gzip_body = gzip};
}

}  // namespace corbel::explore
