#include "core/config/users/users_config.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/concurrency.hpp"
#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/text/unicode_case.hpp"
#include "core/config/files/name_places.hpp"
#include "core/config/files/parallel_reads.hpp"
#include "core/config/files/parsed_texts.hpp"
#include "core/project/paths.hpp"

namespace corbel::core::config::users {

namespace {

using Identity = std::pair<model::ConnectorNamespace, std::string>;

std::string error_count(std::size_t count) {
  return count == 1 ? "1 error" : fmt::format("{} errors", count);
}

// The connectors whose identities are tested against the platform users: all of them, or only
// those given.
using CheckedConnectors = std::optional<std::set<model::ConnectorNamespace>>;

UserConfig validate_read_config(const project::Corbel& corbel, const GroupConfig& groups,
                                UserConfig config, std::set<Identity> unclaimed,
                                const CheckedConnectors& checked, bool report_unclaimed);

}  // namespace

glob::Paths get_user_config_paths(const std::filesystem::path& project_dir) {
  return with_context("trouble generating config file paths", [&] {
    return glob::glob_below(project::users_dir(project_dir), "**/*.y*ml");
  });
}

UserYaml read_user_config_file(const std::filesystem::path& path,
                               const std::filesystem::path& project_dir) {
  return user_config_of_text(path, fs::read_file_below(project_dir, path));
}

UserYaml user_config_of_text(const std::filesystem::path& path, std::string_view text) {
  // Never destroyed: freeing every record at exit would only cost the command time.
  static auto& parsed = *new config::files::ParsedTexts<UserYaml>;
  return parsed.get(path, text, [&] {
    auto documents = config::files::with_file_path(
        path, [&] { return config::files::from_yaml_documents<UserYaml>(text); });
    if (documents.empty()) throw Error(path.string() + ": unable to parse configuration");
    return std::move(documents.front());
  });
}

namespace {

UserConfig read_user_config_items(std::vector<config::files::ListedFile> files,
                                  const std::filesystem::path& project_dir) {
  // The files are read on several threads; the records are taken, and the first error thrown, in
  // walk order.
  auto records = concurrency::map_all_bounded(
      config::files::file_read_threads(), files, [&](const config::files::ListedFile& file) {
        if (file.item.error) return UserYaml{};
        std::string read;
        return user_config_of_text(file.item.path, config::files::text_of(file, project_dir, read));
      });
  UserConfig config;
  for (std::size_t i = 0; i < files.size(); ++i) {
    glob::throw_if_unreadable(files[i].item);
    config.insert_or_assign(std::move(files[i].item.path), std::move(records[i].get()));
  }
  return config;
}

}  // namespace

UserConfig read_user_config_files(glob::Paths paths, const std::filesystem::path& project_dir) {
  return read_user_config_items(config::files::unread(paths.collect()), project_dir);
}

UserConfig get_validated_user_config(const project::Corbel& corbel, const graph::AccessGraph& graph,
                                     const GroupConfig& groups) {
  return get_validated_user_config(
      corbel, graph, groups,
      config::files::unread(get_user_config_paths(corbel.project_dir).collect()));
}

UserConfig get_validated_user_config(const project::Corbel& corbel, const graph::AccessGraph& graph,
                                     const GroupConfig& groups,
                                     std::vector<config::files::ListedFile> files) {
  UserConfig config = read_user_config_items(std::move(files), corbel.project_dir);
  std::set<Identity> users;
  for (const auto& [connector, names] : graph.translator().local_to_global.users) {
    for (const auto& entry : names) users.emplace(connector, entry.first);
  }
  return validate_read_config(corbel, groups, std::move(config), std::move(users), std::nullopt,
                              true);
}

UserConfig validate_user_config(const project::Corbel& corbel, const GroupConfig& groups,
                                const LastFetchAccounts& last) {
  return validate_read_config(
      corbel, groups,
      read_user_config_files(get_user_config_paths(corbel.project_dir), corbel.project_dir),
      last.users, last.connectors, false);
}

namespace {

// Where a user file lists `group` under `member of`.
std::optional<yaml::Mark> group_mark(const std::filesystem::path& project_dir,
                                     const std::filesystem::path& path, const std::string& group) {
  try {
    return config::files::find_value_mark(fs::read_file_below(project_dir, path), "member of",
                                          group);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// "; did you mean `<name>`?" for the group most likely meant, else nothing.
std::string did_you_mean(const std::string& group, const std::vector<std::string>& groups) {
  const auto nearest = config::files::nearest_existing_name(group, groups);
  return nearest ? fmt::format("; did you mean `{}`?", *nearest) : std::string();
}

// " at line L column C; did you mean `<name>`?" when the platform has a user whose identifier
// equals `identity` but for case (identifiers are compared exactly), else nothing.
std::string case_slip(const std::filesystem::path& project_dir, const std::string& identity,
                      const std::vector<std::string>& on_platform,
                      const std::filesystem::path& file, const std::string& connector) {
  const auto existing = config::files::same_but_for_case(identity, on_platform);
  if (!existing) return {};
  std::optional<yaml::Mark> mark;
  try {
    mark =
        config::files::find_value_mark(fs::read_file_below(project_dir, file), connector, identity);
  } catch (const std::exception&) {
  }
  return fmt::format("{}; did you mean `{}`?", config::files::position_text(mark), *existing);
}

// `unclaimed` holds the platform users; those left once every file is checked are reported in a
// stable order. An identity of a connector outside `checked` is not tested against them.
UserConfig validate_read_config(const project::Corbel& corbel, const GroupConfig& groups,
                                UserConfig config, std::set<Identity> unclaimed,
                                const CheckedConnectors& checked, bool report_unclaimed) {
  const auto group_names = config_group_names(groups);
  std::vector<std::string> sorted_group_names(group_names.begin(), group_names.end());
  std::sort(sorted_group_names.begin(), sorted_group_names.end());

  // The platform users of each connector, kept whole while `unclaimed` shrinks, for the name a
  // case slip most likely meant.
  std::map<model::ConnectorNamespace, std::vector<std::string>> platform_users;
  for (const auto& [connector, identity] : unclaimed) platform_users[connector].push_back(identity);

  ErrorList findings;
  std::map<std::string, std::filesystem::path> name_index;
  struct FileOfName {
    std::string name;
    std::filesystem::path path;
  };
  std::map<std::string, FileOfName> folded_index;
  std::map<Identity, std::filesystem::path> identity_index;

  // Files, and the identities inside each, are visited in path and connector order so that the
  // same files always give the same message order.
  std::vector<const UserConfig::value_type*> files;
  files.reserve(config.size());
  for (const auto& file : config) files.push_back(&file);
  std::sort(files.begin(), files.end(), [](auto* a, auto* b) { return a->first < b->first; });

  for (const auto* file : files) {
    const std::string path = file->first.string();
    const UserYaml& record = file->second;

    if (auto [it, inserted] = name_index.try_emplace(record.name, file->first); !inserted) {
      findings.push_back(fmt::format("duplicate corbel name found: {} exists in {} and {}",
                                     record.name, it->second.string(), path));
      it->second = file->first;
    } else if (auto [folded, first] = folded_index.try_emplace(
                   text::unicode_lowercase(record.name), FileOfName{record.name, file->first});
               !first) {
      // The platforms compare user names and emails without case, and so do the file systems of
      // macOS and Windows: such files are one person twice.
      findings.push_back(fmt::format(
          "user names that differ only by case: {} in {} and {} in {}; the platforms take them "
          "for one person, so keep one file with every identity and group of both",
          folded->second.name, folded->second.path.string(), record.name, path));
    }

    std::map<model::ConnectorNamespace, std::string> identifiers(record.identifiers.begin(),
                                                                 record.identifiers.end());
    for (const auto& [connector, identity] : identifiers) {
      if (!corbel.connectors.contains(connector)) {
        findings.push_back(fmt::format(
            "invalid connector in {}: {} is doesn't exist in your project configuration", path,
            connector));
      }
      Identity key{connector, identity};
      if (auto [it, inserted] = identity_index.try_emplace(key, file->first); !inserted) {
        findings.push_back(
            fmt::format("duplicate configuration found for {} user {}: exists in {} and {}",
                        connector, identity, it->second.string(), path));
        it->second = file->first;
        continue;
      }
      if (unclaimed.erase(key) == 0 && (!checked || checked->contains(connector))) {
        findings.push_back(
            fmt::format("invalid identifier in {}: {} doesn't have a user identified as \"{}\"{}",
                        path, connector, identity,
                        case_slip(corbel.project_dir, identity, platform_users[connector],
                                  file->first, connector)));
      }
    }

    for (const std::string& group : record.member_of) {
      if (!group_names.contains(group)) {
        findings.push_back(fmt::format(
            "invalid group name in {}: group config doesn't specify a group called \"{}\"{}{}",
            path, group,
            config::files::position_text(group_mark(corbel.project_dir, file->first, group)),
            did_you_mean(group, sorted_group_names)));
      }
      // A connector's own group holds only users of that connector: without an identity there
      // the membership could never be applied, and would be dropped without a word.
      const auto prefix = split_group_name_prefix(group).first;
      if (prefix && corbel.connectors.contains(*prefix) && !record.identifiers.contains(*prefix)) {
        findings.push_back(fmt::format(
            "invalid group membership in {}: {} is a member of {} but has no identity on the "
            "connector {}; add the user's {} name under `identifiers` (corbel does not create "
            "platform users)",
            path, record.name, group, *prefix, *prefix));
      }
    }
  }

  // A fetch writes the files of the platform users that have none (its refresh), so it does not
  // stop at them.
  if (report_unclaimed) {
    for (const auto& [connector, identity] : unclaimed) {
      findings.push_back(fmt::format(
          "missing configuration for {} user {}; `corbel fetch` writes a user file for each "
          "platform user that has none",
          connector, identity));
    }
  }

  if (!findings.empty()) {
    // The count is taken before the findings move into the error.
    std::string heading =
        fmt::format("invalid user configuration: ({})", error_count(findings.size()));
    throw FindingsError(std::move(heading), std::move(findings));
  }
  return config;
}

}  // namespace

}  // namespace corbel::core::config::users
