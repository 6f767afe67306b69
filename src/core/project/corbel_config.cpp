#include "core/project/corbel_config.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "common/error.hpp"
#include "common/fields/yaml_reader.hpp"
#include "common/fields/yaml_writer.hpp"
#include "common/fs.hpp"
#include "common/logging.hpp"
#include "common/yaml/parse.hpp"
#include "common/yaml/read.hpp"
#include "common/yaml/write.hpp"
#include "core/model/log_targets.hpp"

namespace corbel::core::project {

std::string new_project_id() { return boost::uuids::to_string(boost::uuids::random_generator()()); }

CorbelConfig CorbelConfig::new_config() {
  CorbelConfig config;
  config.version = "0.0.1";
  return config;
}

namespace {

// Each connector entry of a document that reads as a configuration names one of `types` and
// holds only the keys that type reads.
void check_connector_entries(const yaml::Node& document,
                             const connectors::ConnectorTypeTable& types) {
  const yaml::Node* entries = document.find("connectors");
  if (entries == nullptr) return;
  std::vector<std::string> type_names;
  for (const auto& type : types) type_names.emplace_back(type.name);
  for (const yaml::MapEntry& entry : entries->entries()) {
    const yaml::Node* type_node = entry.value.find("type");
    if (type_node == nullptr) continue;
    const auto* type = connectors::find_connector_type(types, type_node->text());
    if (type == nullptr) {
      std::string hint = "corbel knows the connector types " + yaml::backquoted_list(type_names);
      if (auto nearest = yaml::nearest_name(type_node->text(), type_names)) {
        hint += fmt::format("; did you mean `{}`?", *nearest);
      }
      throw yaml::Error("unknown connector type: " + type_node->text(), type_node->mark(),
                        std::move(hint));
    }
    std::vector<std::string> allowed = {"type"};
    for (std::string_view key : type->config_keys) allowed.emplace_back(key);
    for (const yaml::MapEntry& key : entry.value.entries()) {
      if (std::find(allowed.begin(), allowed.end(), key.key.text()) == allowed.end()) {
        throw yaml::unknown_key_error(key.key, fmt::format("a {} connector", type->name), allowed);
      }
    }
  }
}

// The record of one document; `has_project_id` tells whether the document stores its project_id
// (otherwise a new one was made up).
CorbelConfig read_config_document(const yaml::Node& node, bool& has_project_id,
                                  const connectors::ConnectorTypeTable* known_types) {
  CorbelConfig config = fields::yaml::read_record<CorbelConfig>(node);
  if (known_types != nullptr) check_connector_entries(node, *known_types);
  has_project_id = node.find("project_id") != nullptr;
  if (!has_project_id) config.project_id = new_project_id();
  return config;
}

// True when `line` (without its line break) is a document marker: "---" or "..." followed by
// nothing or by white space.
bool is_document_marker(std::string_view line, std::string_view marker) {
  if (line.substr(0, 3) != marker) return false;
  return line.size() == 3 || line[3] == ' ' || line[3] == '\t' || line[3] == '\r';
}

// The offset at which document `index` (from 0) of `text` ends: the start of the first document
// marker after its content, or the end of the text. A "---" always opens a document; so does
// content outside one; a "..." closes the open one.
std::size_t document_end(std::string_view text, std::size_t index) {
  std::size_t opened = 0;  // documents opened so far
  bool open = false;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    const bool opens = is_document_marker(line, "---");
    const bool closes = is_document_marker(line, "...");
    if ((opens || closes) && open && opened == index + 1) return pos;
    if (opens) {
      ++opened;
      open = true;
    } else if (closes) {
      open = false;
    } else if (!open) {
      std::size_t first = line.find_first_not_of(" \t\r");
      if (first != std::string_view::npos && line[first] != '#' && line[first] != '%') {
        ++opened;
        open = true;
      }
    }
    pos = end + 1;
  }
  return text.size();
}

// `text` with the project_id of `config` stored in its last document, every other byte kept:
// the key is added as a last line of that document. When the documents do not read back as
// before plus that one key (a document written in flow style, for instance), the writer's form
// of the record is used instead.
std::string with_project_id(std::string_view text, const std::vector<yaml::Node>& documents,
                            const CorbelConfig& config) {
  yaml::Node key_only = yaml::Node::map();
  key_only.add("project_id", yaml::Node::string(config.project_id));
  std::size_t at = document_end(text, documents.size() - 1);
  std::string candidate(text.substr(0, at));
  if (!candidate.empty() && candidate.back() != '\n') candidate += '\n';
  candidate += yaml::write_document(key_only);
  candidate += text.substr(at);

  std::vector<yaml::Node> expected = documents;
  if (expected.back().is_map()) {
    expected.back().add("project_id", yaml::Node::string(config.project_id));
    try {
      if (yaml::parse_documents(candidate) == expected) return candidate;
    } catch (const std::exception&) {
      // Not readable with the line added; fall back to the writer's form.
    }
  }
  return config.to_yaml();
}

}  // namespace

CorbelConfig CorbelConfig::read_from_file(const std::filesystem::path& path,
                                          const connectors::ConnectorTypeTable* known_types,
                                          Unstored unstored) {
  // The configuration is the project's own file: it is not read through a link out of the
  // project's directory.
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
  std::string text = with_context("Reading file", [&] { return fs::read_file_below(dir, path); });
  std::vector<yaml::Node> documents;
  bool stores_project_id = false;
  CorbelConfig config = with_context("Deserializing config", [&] {
    documents = yaml::parse_documents(text);
    auto last = fields::yaml::read_last_document(documents, [&](const yaml::Node& document) {
      return read_config_document(document, stores_project_id, known_types);
    });
    if (!last) throw yaml::Error("EOF while parsing a value");
    return std::move(*last);
  });
  // Only a project_id made up just now needs storing, so that it stays the same on later runs;
  // otherwise the file is left exactly as it is (and may be read-only).
  if (stores_project_id) return config;
  std::string written =
      with_context("Serializing config", [&] { return with_project_id(text, documents, config); });
  try {
    fs::ConfinedDir(dir).replace_file_content(path, written);
  } catch (const std::exception& e) {
    // A file that cannot be replaced as it is (read-only, or another user's) is left alone: the
    // project_id made up now serves this run only.
    if (unstored == Unstored::Warn) {
      logging::warn(log_targets::kProjectHandle,
                    "{} is left as it is ({}): the project_id made up for this run is not stored",
                    path.string(), e.what());
    }
  }
  return config;
}

std::optional<yaml::Error> config_text_error(const Error& e, const std::string& shown) {
  if (std::string_view(e.what()) != "Deserializing config") return std::nullopt;
  try {
    std::rethrow_if_nested(e);
  } catch (const yaml::Error& cause) {
    return yaml::Error(shown + ": " + cause.description(), cause.mark(), cause.hint());
  } catch (...) {
    // Not an error of the text.
  }
  return std::nullopt;
}

CorbelConfig read_config_naming_file(const std::filesystem::path& path,
                                     const connectors::ConnectorTypeTable* known_types) {
  try {
    return CorbelConfig::read_from_file(path, known_types);
  } catch (const Error& e) {
    if (auto in_text = config_text_error(e, path.string())) throw *in_text;
    throw;
  }
}

std::string CorbelConfig::to_yaml() const {
  return yaml::write_document(fields::yaml::write_record(*this));
}

}  // namespace corbel::core::project
