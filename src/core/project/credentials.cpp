/*
 * Turns credentials text into a map and back, and merges new entries into an existing file.
 * Reading and merging share parse_credentials, so both accept the same text. Adding builds the
 * complete new content in memory first and then replaces the file with one write.
 */
#include "core/project/credentials.hpp"

#include <sys/stat.h>

#include "common/error.hpp"
#include "common/fields/yaml_reader.hpp"
#include "common/fields/yaml_writer.hpp"
#include "common/fs.hpp"
#include "common/logging.hpp"
#include "common/yaml/parse.hpp"
#include "common/yaml/write.hpp"
#include "core/model/log_targets.hpp"
#include "core/project/events.hpp"

namespace corbel::core::project {

namespace {

// The merge into the credentials file is logged as part of creating a project.

// The file holds secrets; like ssh with a private key, say so when others may read or change it.
void warn_if_open_to_others(const std::filesystem::path& path, diagnostics::Sink& sink) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  // The mask drops the file type and keeps the permission bits; 077 then picks those of group and
  // others. For example, 0644 leaves 044 and is reported, while 0600 leaves 0 and is not.
  const mode_t mode = st.st_mode & 07777;
  if ((mode & 077) == 0) return;
  events::emit(sink, events::CredentialsOpenToOthers{.path = path, .mode = mode});
}

}  // namespace

std::map<std::string, CredentialsMap> fetch_credentials(const std::filesystem::path& path,
                                                        diagnostics::Sink& sink) {
  logging::debug(log_targets::kProject, "Trying to read credentials from {}", path.string());
  std::string text = fs::read_file(path);
  // Runs after the read, so a file that cannot be read throws first, and before the parse, so
  // malformed text still gets the warning.
  warn_if_open_to_others(path, sink);
  return parse_credentials(text);
}

std::map<std::string, CredentialsMap> parse_credentials(std::string_view text) {
  auto credentials =
      fields::yaml::read_last_document(yaml::parse_documents(text), [](const yaml::Node& document) {
        return fields::yaml::read_value_of<std::map<std::string, CredentialsMap>>(document);
      });
  if (!credentials) throw Error("failed to generate credentials");
  return std::move(*credentials);
}

std::string credentials_to_yaml(const std::map<std::string, CredentialsMap>& credentials) {
  return yaml::write_document(fields::yaml::write_value(credentials));
}

std::string credentials_file_with(std::string_view old, const CredentialsByConnector& added) {
  std::string kept(old);
  try {
    // Empty text holds no document and would make parse_credentials throw, so it goes straight to
    // the append.
    if (!kept.empty()) {
      auto merged = parse_credentials(kept);
      bool repeated = false;
      for (const auto& [name, entry] : added) {
        if (merged.contains(name)) repeated = true;
        merged[name] = entry;
      }
      // With a and b on file, adding b rewrites both, which loses comments and layout; adding c
      // leaves the text alone and falls through to the append.
      if (repeated) return credentials_to_yaml(merged);
    }
  } catch (const std::exception& e) {
    // Not readable as credentials: nothing of it is dropped; loading the project reports it.
    logging::debug(log_targets::kNewProjectFiles,
                   "the credentials file does not read as credentials: {}", error_text(e));
  }
  // Without this newline the first added name would run on from the last line of the old text.
  if (!kept.empty() && kept.back() != '\n') kept += '\n';
  return kept + credentials_to_yaml(added);
}

void add_credentials(const std::filesystem::path& path, const CredentialsByConnector& added) {
  std::string old;
  std::error_code missing;
  if (std::filesystem::exists(path, missing)) old = fs::read_file(path);
  fs::write_file_atomic(path, credentials_file_with(old, added), 0600);
}

}  // namespace corbel::core::project
