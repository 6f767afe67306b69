#include "core/project/corbel_config.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/yaml/json.hpp"
#include "common/yaml/parse.hpp"
#include "common/yaml/read.hpp"
#include "common/yaml/write.hpp"

namespace corbel::core::project {

std::string new_project_id() { return boost::uuids::to_string(boost::uuids::random_generator()()); }

CorbelConfig CorbelConfig::new_config() {
  CorbelConfig config;
  config.version = "0.0.1";
  return config;
}

namespace {

ConnectorConfig read_connector_config(const yaml::Node& node) {
  ConnectorConfig entry;
  yaml::StructReader(node, "ConnectorConfig")
      .required("type", [&](const yaml::Node& v) { entry.type = yaml::read_string(v); })
      .others([&](const std::string& key, const yaml::Node& v) {
        entry.other.emplace(key, yaml::to_json(v));
      })
      .read();
  return entry;
}

CorbelConfig read_config_document(const yaml::Node& node) {
  CorbelConfig config;
  bool has_project_id = false;
  yaml::StructReader(node, "CorbelConfig")
      .required("version", [&](const yaml::Node& v) { config.version = yaml::read_string(v); })
      .required("name", [&](const yaml::Node& v) { config.name = yaml::read_string(v); })
      .required("connectors",
                [&](const yaml::Node& v) {
                  yaml::read_map_entries(v, [&](const std::string& key, const yaml::Node& value) {
                    config.connectors.emplace(key, read_connector_config(value));
                  });
                })
      .optional("allow_anonymous_usage_statistics",
                [&](const yaml::Node& v) {
                  config.allow_anonymous_usage_statistics = yaml::read_bool(v);
                })
      .optional("project_id",
                [&](const yaml::Node& v) {
                  config.project_id = yaml::read_string(v);
                  has_project_id = true;
                })
      .read();
  if (!has_project_id) config.project_id = new_project_id();
  return config;
}

}  // namespace

CorbelConfig CorbelConfig::read_from_file(const std::filesystem::path& path) {
  std::string text = with_context("Reading file", [&] { return fs::read_file(path); });
  CorbelConfig config = with_context("Deserializing config", [&] {
    auto documents = yaml::parse_documents(text);
    if (documents.empty()) throw yaml::Error("EOF while parsing a value");
    std::optional<CorbelConfig> first;
    for (const auto& document : documents) {
      auto parsed = read_config_document(document);
      if (!first) first = std::move(parsed);
    }
    return *first;
  });
  std::string written = with_context("Serializing config", [&] { return config.to_yaml(); });
  with_context("Writing file back", [&] { fs::write_file_atomic(path, written); });
  return config;
}

std::string CorbelConfig::to_yaml() const {
  yaml::Node root = yaml::Node::map();
  root.add("version", yaml::Node::string(version));
  root.add("name", yaml::Node::string(name));
  yaml::Node connectors_node = yaml::Node::map();
  for (const auto& [key, entry] : connectors) {
    yaml::Node entry_node = yaml::Node::map();
    entry_node.add("type", yaml::Node::string(entry.type));
    for (const auto& [k, v] : entry.other) entry_node.add(k, yaml::from_json(v));
    connectors_node.add(key, std::move(entry_node));
  }
  root.add("connectors", std::move(connectors_node));
  root.add("allow_anonymous_usage_statistics",
           yaml::Node::boolean(allow_anonymous_usage_statistics));
  root.add("project_id", yaml::Node::string(project_id));
  return yaml::write_document(root);
}

}  // namespace corbel::core::project
