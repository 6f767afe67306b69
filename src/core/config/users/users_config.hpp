#pragma once
// The user files under users/: finding them, reading them, and validating them all
// together against the project's connectors, the groups file and the access graph.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/fs.hpp"
#include "common/glob.hpp"
#include "core/config/files/parallel_reads.hpp"
#include "core/config/files/project_files.hpp"
#include "core/config/users/groups_config.hpp"
#include "core/project/corbel.hpp"
#include "core/project/paths.hpp"

namespace corbel::core::config::users {

using config::files::UserYaml;

// User file path (as the glob yields it, e.g. users/alice.yaml) -> the record read from it.
using UserConfig = std::unordered_map<std::filesystem::path, UserYaml>;

// The walk over every file matching "<project_dir>/users/**/*.y*ml": files directly in `users`
// and at any depth below it. A malformed pattern is "trouble generating config file paths" with
// the pattern's error as cause.
glob::Paths get_user_config_paths(const std::filesystem::path& project_dir);

// The record of the first YAML document of the file; every document must read as a user record.
// The file is read without following a symbolic link out of the project (fs::read_file_below).
// Errors: the file system's or the YAML reader's, unchanged; "unable to parse configuration" for
// a text without documents.
UserYaml read_user_config_file(const std::filesystem::path& path,
                               const std::filesystem::path& project_dir);
// As read_user_config_file, of `text`, the content of the file at `path` read before.
UserYaml user_config_of_text(const std::filesystem::path& path, std::string_view text);

// Reads every file of the walk; the first directory that cannot be read or file that does not
// read ends the call with its error.
UserConfig read_user_config_files(glob::Paths paths, const std::filesystem::path& project_dir);

// Reads all user files and checks that user names are unique, every identity names a connector
// of the project and a user of the graph, no identity is claimed twice, every group is in
// `groups`, a member of a connector's own group has an identity on that connector, and every
// user of the graph is claimed by a file (the message says that `corbel fetch` writes the file).
// All findings are collected into one error: "invalid user configuration: (<n> error[s])", a line
// feed and the findings as an error list; reading errors come first. Nothing is written.
UserConfig get_validated_user_config(const project::Corbel& corbel, const graph::AccessGraph& graph,
                                     const GroupConfig& groups);
// As above, over the files of a walk over the user files taken before.
UserConfig get_validated_user_config(const project::Corbel& corbel, const graph::AccessGraph& graph,
                                     const GroupConfig& groups,
                                     std::vector<files::ListedFile> files);

// A user as a platform knows it: the connector's name and the user's local name there.
using PlatformUser = std::pair<model::ConnectorNamespace, std::string>;

// What a fetch checks the user files against: the accounts of the graph that the last fetch
// saved and the connectors that graph was read from. A project without a readable graph file (a
// fresh clone, a deleted data directory) has none of either.
struct LastFetchAccounts {
  std::set<PlatformUser> users{};
  std::set<model::ConnectorNamespace> connectors{};
};

// The validation a fetch runs before it builds its graph, against the last graph instead of the
// one it is about to build: an identity is tested against `last.users` only when its connector is
// one of `last.connectors` (a connector added since, or left out of the last fetch by a selection,
// is not known yet). A user of `last.users` that no file claims is not an error here: the
// refresh after the fetch writes its file, as it does for accounts that appeared or vanished on
// the platforms since then.
// The other rules and the messages are those of get_validated_user_config.
UserConfig validate_user_config(const project::Corbel& corbel, const GroupConfig& groups,
                                const LastFetchAccounts& last);

}  // namespace corbel::core::config::users
