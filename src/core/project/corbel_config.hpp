#pragma once
// corbel_config.yaml: the project's name and its connectors.

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "common/error.hpp"
#include "common/fields/fields.hpp"
#include "common/yaml/yaml_error.hpp"
#include "core/connectors/connector_config.hpp"
#include "core/connectors/connector_types.hpp"
#include "core/model/namespaces.hpp"

namespace corbel::core::project {

using connectors::ConnectorConfig;
using model::ConnectorNamespace;

struct CorbelConfig {
  std::string version;
  std::string name;
  // Iteration order of this map is the program's connector order (building, fetching, output).
  std::map<ConnectorNamespace, ConnectorConfig> connectors;
  bool allow_anonymous_usage_statistics = true;
  std::string project_id;

  // The record of a new project: version "0.0.1", empty name, no connectors, statistics allowed,
  // empty project id.
  static CorbelConfig new_config();

  // Reads the configuration at `path`: the last of its documents, each of which must read (see
  // fields::yaml::read_last_document). A file whose last document has no project_id gets the one
  // made up for it added as a last line of that document, all else kept, so that it stays the same
  // on later runs; the write goes through a symbolic link to its target and keeps the file's
  // permissions and owner. A file that has its project_id is not written; one that cannot be
  // replaced so (read-only, another user's) is left as it is, with a warning unless `unstored` is
  // Quiet. The file is not read through a symbolic link out of its directory. Errors: "Reading
  // file", "Deserializing config", "Serializing config", each over its cause; what does not
  // deserialize is a yaml::Error at its place. A key outside the table is refused; with
  // `known_types`, so is a connector entry whose `type` is none of them ("unknown connector type:
  // <type>", with the known types and the one most likely meant) or that holds a key its type does
  // not read.
  enum class Unstored { Warn, Quiet };
  static CorbelConfig read_from_file(const std::filesystem::path& path,
                                     const connectors::ConnectorTypeTable* known_types = nullptr,
                                     Unstored unstored = Unstored::Warn);

  // The record as YAML text, keys in the order version, name, connectors,
  // allow_anonymous_usage_statistics, project_id.
  std::string to_yaml() const;

  void set_name(std::string name_) { name = std::move(name_); }
  std::string get_name() const { return name; }
  bool operator==(const CorbelConfig&) const = default;
};

// The keys in the order they are written; a key outside the table is refused.
constexpr auto record_fields(std::type_identity<CorbelConfig>) {
  using C = CorbelConfig;
  return fields::fields("struct CorbelConfig", fields::field("version", &C::version),
                        fields::field("name", &C::name),
                        fields::field("connectors", &C::connectors),
                        fields::optional_field("allow_anonymous_usage_statistics",
                                               &C::allow_anonymous_usage_statistics),
                        fields::optional_field("project_id", &C::project_id))
      .refusing_unknown_keys("the project configuration");
}

// When `e` is read_from_file's "Deserializing config" over an error at a place in the text, that
// error with the file named first: "<shown>: <what is wrong> at line L column C; <what to write
// instead>". Otherwise nothing.
std::optional<yaml::Error> config_text_error(const Error& e, const std::string& shown);

// read_from_file with its errors in the text given config_text_error's form, the file shown as
// `path` is; its other errors unchanged.
CorbelConfig read_config_naming_file(const std::filesystem::path& path,
                                     const connectors::ConnectorTypeTable* known_types);

// A new random version-4 UUID as hyphenated lower-case text.
std::string new_project_id();

}  // namespace corbel::core::project
