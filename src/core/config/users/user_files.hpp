#pragma once
// The user files as the access graph gives them: written whole by bootstrap, then brought in
// line with the graph after every fetch (accounts that appeared are added, accounts that are
// gone are taken out, files left without accounts are deleted, empty directories pruned).
//
//   UserDocs docs = bootstrap_user_docs(corbel, graph);  // in memory, before any file changes
//   ...                                           // the caller deals with existing files
//   write_user_docs(std::move(docs), corbel.project_dir);
//   update_user_configs_from_graph(corbel, graph, {}, sink);
//
// Every file is replaced through a temporary file and a rename, so a failure never leaves a
// truncated user file. Output order never depends on hash order.

#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "common/diagnostics.hpp"
#include "core/config/files/project_files.hpp"
#include "core/config/files/tree_changes.hpp"
#include "core/graph/access_graph.hpp"
#include "core/project/corbel.hpp"

namespace corbel::core::config::users {

using config::files::UserYaml;

// File name inside the users directory (one path component, e.g. alice.yaml) -> its record.
using UserDocs = std::map<std::filesystem::path, UserYaml>;

// The record of the user node at `user`: its display text as name; for every connector of the
// project whose translator entry knows a local name of the user, that name; the display texts
// of the groups the node is directly a member of. A connector without a name for the user is
// left out. Errors: "requires a node type" for an index that holds no user node.
UserYaml user_yaml_for_node(const project::Corbel& corbel, const graph::AccessGraph& graph,
                            model::NodeIndex user);

// One record per user node of the graph, under user_file_name of its name. Users whose names
// sanitise to one file name are all kept: each user whose plain file name is free takes it (users
// whose names need no sanitising first, then the others in name order), and the rest get the
// first free "<stem> (<n>).yaml". Errors: those of user_yaml_for_node; no partial result.
UserDocs bootstrap_user_docs(const project::Corbel& corbel, const graph::AccessGraph& graph);

// Creates the users directory of the project at `project_dir` (its error ends the call before
// anything is written) and writes every record to users/<file name>, replacing a file already
// there. The first error ends the call; the files written before it stay. Files not in `docs`
// are left alone.
void write_user_docs(UserDocs docs, const std::filesystem::path& project_dir);

// What the fetch before a refresh read.
struct UserFilesRefresh {
  // False after a fetch that did not read everything: the graph may lack accounts that still
  // exist, so no account is taken out of a file and no file is deleted.
  bool fetch_complete = true;
  // The connectors the fetch read; accounts of other connectors are never taken out. Absent:
  // every connector.
  std::optional<std::set<model::ConnectorNamespace>> fetched_connectors = std::nullopt;
};

// Brings the user files of the project (under corbel.project_dir) in line with the graph's
// accounts (translator user maps):
// - an account that no file lists is added to the file of its user (the first in path order
//   when several files carry the name), or to a new file users/<file name> built as by
//   user_yaml_for_node; a new file never takes the name of a file already there;
// - an account that a file lists and the graph does not know is taken out of every file that
//   lists it (unless the file's entry for that connector now names a new account); a file left
//   without accounts is deleted;
// - every empty directory below `users` is removed (a directory holding only empty directories
//   goes in a later refresh).
// Changed files are written before any file is deleted. Each deleted file and directory is told
// to `sink` (events::UserFileRemoved, events::EmptyDirectoryRemoved).
// Nothing changes on disk when the files already list exactly the graph's accounts. With `stage`,
// the changes go to a copy of users/ that its first change makes (see files::TreeChanges), which
// the caller swaps in; the paths told stay those of the project.
// Errors: the groups validation's (against `graph`); the user files' reading errors (nothing
// changed); "unable to find referenced user" (nothing changed); a write error (earlier writes stay,
// nothing deleted); "removing nonexistent user from config" caused by the file system's error
// (earlier deletions stay); "trouble generating config directory paths"; a directory that cannot be
// read while pruning (nothing pruned).
void update_user_configs_from_graph(const project::Corbel& corbel, const graph::AccessGraph& graph,
                                    const UserFilesRefresh& scope = {},
                                    diagnostics::Sink& sink = diagnostics::silent(),
                                    const config::files::TreeChanges::Stage& stage = {});

}  // namespace corbel::core::config::users
