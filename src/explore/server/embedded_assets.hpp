#pragma once
// The web UI's files, compiled into the program from the UI's build output (the build generates
// the table; see cmake/CorbelWebUi.cmake). Nothing is read from disk at run time: every file's
// bytes live in the program image and are handed out as borrowed views.
//
//   if (const EmbeddedFile* f = EmbeddedAssets::get("index.html")) send(f->data);

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace corbel::explore {

struct EmbeddedFile {
  // The path under the bundle's root, "/" as separator, no leading slash ("assets/x.js").
  std::string_view key;
  std::string_view data;
  std::array<std::uint8_t, 32> sha256;
  // Last-modified time of the built file, in seconds since the Unix epoch.
  std::int64_t modified;
};

class EmbeddedAssets {
 public:
  // The file whose key equals `path` exactly (case-sensitive, whole keys only), after every
  // backslash in `path` is read as "/"; nullptr when there is none.
  static const EmbeddedFile* get(std::string_view path);
  // Every file, sorted by key.
  static std::span<const EmbeddedFile> files();
};

}  // namespace corbel::explore
