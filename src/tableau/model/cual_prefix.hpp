#pragma once
// The prefix that begins every cual of one Tableau connector: "tableau://" + server name +
// "@" + site name, both exactly as the credentials give them, without encoding. Each connector
// holds its own, so two Tableau connectors of one project name their assets under their own
// server and site.

#include <string>
#include <string_view>

namespace corbel::tableau::model {

class CualPrefix {
 public:
  CualPrefix(std::string_view server_name, std::string_view site_name);

  // "tableau://srv@site": exactly the part of each of this connector's cuals before the path.
  const std::string& text() const { return text_; }

  bool operator==(const CualPrefix&) const = default;

 private:
  std::string text_{};
};

}  // namespace corbel::tableau::model
