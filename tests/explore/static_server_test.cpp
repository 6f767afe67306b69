// The embedded web UI: the file table, its lookup, and the static handler's path rule, content
// types and not-found answer, directly and on the wire.

#include "explore/server/static_server.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <string>

#include "common/text/ascii.hpp"
#include "explore/server/embedded_assets.hpp"
#include "explore_fixture.hpp"

namespace corbel::explore::testing {
namespace {

// The first embedded file whose key ends with `suffix` (the build names its scripts and style
// sheets after their content, so the tests find them by extension).
const EmbeddedFile& file_ending_with(std::string_view suffix) {
  // The result refers to the table's own entry, so callers can compare its address with what get()
  // returns.
  for (const EmbeddedFile& f : EmbeddedAssets::files()) {
    if (f.key.ends_with(suffix)) return f;
  }
  ADD_FAILURE() << "no embedded file ends with " << suffix;
  // Static, so that the returned reference stays valid. The test has already been marked as failed
  // and goes on with an empty file.
  static const EmbeddedFile none{};
  return none;
}

// Answers a target through the static handler alone: the router has no routes, so the request
// falls through to the fallback. No socket is involved.
HttpResponse fallback(std::string_view target) {
  Router app;
  app.fallback(static_handler);
  return app.handle("GET", target);
}

TEST(ContentTypes, FollowTheExtension) {
  struct Case {
    const char* name;
    const char* type;
  };
  // The type follows from what comes after the last dot of the file name, in any case. The dot in
  // assets.d/LICENSE belongs to the directory and does not count, and "trailing." has nothing
  // after its dot. These, like unknown extensions, give application/octet-stream.
  const Case cases[] = {
      {"index.html", "text/html"},
      {"assets/index.26b9cad7.js", "application/javascript"},
      {"assets/x.css", "text/css"},
      {"icons/favicon-16x16.png", "image/png"},
      {"favicon.ico", "image/x-icon"},
      {"assets/font.woff", "application/font-woff"},
      {"assets/font.woff2", "font/woff2"},
      {"data.json", "application/json"},
      {"logo.svg", "image/svg+xml"},
      {"UPPER.HTML", "text/html"},
      {"archive.qqq", "application/octet-stream"},
      {"LICENSE", "application/octet-stream"},
      {"assets.d/LICENSE", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type_for(c.name), c.type) << c.name;
}

TEST(EmbeddedTable, HoldsTheBuiltUiWithDigestsAndTimes) {
  const auto files = EmbeddedAssets::files();
  ASSERT_GE(files.size(), 4u);
  EXPECT_TRUE(std::is_sorted(files.begin(), files.end(),
                             [](const auto& a, const auto& b) { return a.key < b.key; }));
  for (const EmbeddedFile& f : files) {
    EXPECT_FALSE(f.key.empty());
    // Keys are relative paths with forward slashes. A key that began with a slash or held a
    // backslash would not fit the form that lookups use.
    EXPECT_NE(f.key.front(), '/') << f.key;
    EXPECT_EQ(f.key.find('\\'), std::string_view::npos) << f.key;
    std::array<std::uint8_t, 32> digest{};
    // The digest is computed afresh from the embedded bytes, so an entry whose data and digest do
    // not belong together fails.
    SHA256(reinterpret_cast<const unsigned char*>(f.data.data()), f.data.size(), digest.data());
    EXPECT_EQ(digest, f.sha256) << f.key;
    // Far above zero, so a time that was left unset does not pass.
    EXPECT_GT(f.modified, 1'600'000'000) << f.key;
  }
  for (const char* key :
       {"index.html", "favicon.ico", "icons/favicon-16x16.png", "icons/favicon-32x32.png",
        "icons/favicon-96x96.png", "icons/favicon-128x128.png"}) {
    EXPECT_NE(EmbeddedAssets::get(key), nullptr) << key;
  }
  // The page is the UI's own, and it loads only files of the bundle.
  const std::string index(EmbeddedAssets::get("index.html")->data);
  EXPECT_NE(index.find("<title>Corbel Explore</title>"), std::string::npos) << index;
  EXPECT_NE(index.find("Explore your permissions with Corbel"), std::string::npos);
  EXPECT_NE(index.find("noindex"), std::string::npos);
  EXPECT_EQ(index.find("http:"), std::string::npos) << index;
  // This needs its own search: the text "http:" does not occur within "https:", because the s
  // comes before the colon.
  EXPECT_EQ(index.find("https:"), std::string::npos) << index;
}

TEST(EmbeddedTable, LookupIsExactWithBackslashesReadAsSlashes) {
  const EmbeddedFile& script = file_ending_with(".js");
  std::string backslashed(script.key);
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  // The addresses are compared and not the contents, so both spellings have to lead to the same
  // table entry.
  EXPECT_EQ(EmbeddedAssets::get(backslashed), &script);
  EXPECT_EQ(EmbeddedAssets::get(script.key), &script);

  std::string upper = text::ascii_uppercase(script.key);
  // Near misses that must find nothing: another case, a shortened extension, directories with and
  // without a slash, a slash too many at either end, and a key without its first character. The
  // lookup neither matches parts of a key nor falls back to the index page.
  for (const std::string& path :
       {std::string(), std::string("INDEX.HTML"), std::string("index.htm"), std::string("icons"),
        std::string("icons/"), std::string("assets"), std::string("assets/"),
        std::string("/index.html"), std::string("index.html/"), upper,
        std::string(script.key.substr(1))}) {
    EXPECT_EQ(EmbeddedAssets::get(path), nullptr) << path;
  }
}

TEST(StaticHandler, PathRule) {
  const EmbeddedFile& index = *EmbeddedAssets::get("index.html");
  const EmbeddedFile& script = file_ending_with(".js");
  const EmbeddedFile& sheet = file_ending_with(".css");
  const std::string script_path = "/" + std::string(script.key);
  std::string backslashed = script_path;
  std::replace(backslashed.begin() + 1, backslashed.end(), '/', '\\');
  struct Case {
    std::string target;
    const EmbeddedFile* file;  // nullptr: 404
    const char* type;
  };
  // "/" alone stands for index.html. With a query, even the empty one in "/?", it no longer does,
  // whereas /index.html?v=2 is served as if the query were absent. A second slash in front is
  // accepted, but one at the end is not.
  const Case cases[] = {
      {"/", &index, "text/html"},
      {"/index.html", &index, "text/html"},
      {"//index.html", &index, "text/html"},
      {"/index.html?v=2", &index, "text/html"},
      {script_path, &script, "application/javascript"},
      {backslashed, &script, "application/javascript"},
      {"/" + std::string(sheet.key), &sheet, "text/css"},
      {"/favicon.ico", EmbeddedAssets::get("favicon.ico"), "image/x-icon"},
      {"/icons/favicon-32x32.png", EmbeddedAssets::get("icons/favicon-32x32.png"), "image/png"},
      {"/?x=1", nullptr, nullptr},
      {"/?", nullptr, nullptr},
      {"/INDEX.HTML", nullptr, nullptr},
      {"/icons", nullptr, nullptr},
      {"/assets/", nullptr, nullptr},
      {"/api/other", nullptr, nullptr},
      {"/index.html/", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const HttpResponse r = fallback(c.target);
    if (c.file == nullptr) {
      EXPECT_EQ(r.status, 404) << c.target;
      EXPECT_EQ(r.body, "404") << c.target;
      EXPECT_EQ(r.content_type, "") << c.target;
      // The not-found answer carries its text in body, while a file is handed out through
      // borrowed_body, so the unused one has to be empty.
      EXPECT_TRUE(r.borrowed_body.empty()) << c.target;
      continue;
    }
    EXPECT_EQ(r.status, 200) << c.target;
    EXPECT_EQ(r.content_type, c.type) << c.target;
    // The handler adds no headers of its own; the content type travels in its own field.
    EXPECT_TRUE(r.headers.empty()) << c.target;
    // The body is the file's own bytes in the program image, not a copy.
    EXPECT_EQ(r.borrowed_body.data(), c.file->data.data()) << c.target;
    EXPECT_EQ(r.borrowed_body.size(), c.file->data.size()) << c.target;
  }
}

// Puts the same files behind the running server, to check what the HTTP layer makes of the
// handler's answer.
class StaticOnTheWire : public ExploreServerTest {};

TEST_F(StaticOnTheWire, FilesAreServedWithTheirTypeAndNothingElse) {
  const EmbeddedFile& index = *EmbeddedAssets::get("index.html");
  const std::string answer = raw_exchange(
      running_->port(), "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("\r\nContent-Type: text/html\r\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("\r\nContent-Length: " + std::to_string(index.data.size()) + "\r\n"),
            std::string::npos)
      << answer;
  // Only the part before the blank line is searched, because the page that follows could contain
  // such a word itself.
  const std::string lower = text::ascii_lowercase(answer.substr(0, answer.find("\r\n\r\n")));
  for (const char* header : {"etag", "last-modified", "cache-control"}) {
    EXPECT_EQ(lower.find(header), std::string::npos) << header;
  }
  EXPECT_TRUE(answer.ends_with("\r\n\r\n" + std::string(index.data))) << answer;

  const EmbeddedFile& font = file_ending_with(".woff2");
  auto got = get("/" + std::string(font.key));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->get_header_value("Content-Type"), "font/woff2");
  // The string is built from the data and its length, so zero bytes in the font are compared too
  // and do not end it.
  EXPECT_EQ(got->body, std::string(font.data));
}

TEST_F(StaticOnTheWire, HeadHasTheGetHeadersAndNoBody) {
  auto head = client().Head("/index.html");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");
  EXPECT_EQ(head->get_header_value("Content-Type"), "text/html");
  // The expected length is taken from the embedded table, so no GET request is needed for
  // comparison.
  EXPECT_EQ(head->get_header_value("Content-Length"),
            std::to_string(EmbeddedAssets::get("index.html")->data.size()));
  auto post = client().Post("/index.html", "x", "text/plain");
  ASSERT_TRUE(post);
  // The method rule holds for static files as well: the file exists, yet POST gets 405 and not its
  // content.
  EXPECT_EQ(post->status, 405);
}

}  // namespace
}  // namespace corbel::explore::testing
