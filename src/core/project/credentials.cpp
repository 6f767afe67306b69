#include "core/project/credentials.hpp"

#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/logging.hpp"
#include "common/yaml/parse.hpp"
#include "common/yaml/read.hpp"

namespace corbel::core::project {

std::map<std::string, CredentialsMap> fetch_credentials(const std::filesystem::path& path) {
  logging::debug("corbel_core::project", "Trying to read credentials from {}", path.string());
  std::string text = fs::read_file(path);
  std::optional<std::map<std::string, CredentialsMap>> result;
  for (const auto& document : yaml::parse_documents(text)) {
    std::map<std::string, CredentialsMap> credentials;
    yaml::read_map_entries(document, [&](const std::string& name, const yaml::Node& entry) {
      credentials.emplace(name, yaml::read_string_map<CredentialsMap>(entry));
    });
    result = std::move(credentials);
  }
  if (!result) throw Error("failed to generate credentials");
  return *result;
}

}  // namespace corbel::core::project
