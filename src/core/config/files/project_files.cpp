#include "core/config/files/project_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "common/fields/yaml_reader.hpp"
#include "common/fields/yaml_writer.hpp"
#include "common/text/bounded_json.hpp"
#include "common/yaml/parse.hpp"
#include "common/yaml/read.hpp"
#include "common/yaml/write.hpp"

namespace corbel::core::config::files {

namespace {

using yaml::Node;

// Where a group entry stands in the groups file, with the places of its `member of` names.
struct GroupPlace {
  std::string name;
  yaml::Mark at;
  std::vector<std::pair<std::string, yaml::Mark>> parents;
};

// A group that is a member of itself, directly or through other groups, cannot be applied: the
// platforms refuse the grant that closes the circle. The first circle met in file order is
// reported at the `member of` name that closes it, with its groups in order.
void refuse_membership_cycles(const std::vector<GroupPlace>& places,
                              const std::map<std::string, std::size_t>& place_of) {
  enum class Visit { New, Open, Done };
  std::vector<Visit> state(places.size(), Visit::New);
  std::vector<std::size_t> path;

  const std::function<void(std::size_t)> walk = [&](std::size_t at) {
    state[at] = Visit::Open;
    path.push_back(at);
    for (const auto& [parent, mark] : places[at].parents) {
      auto found = place_of.find(parent);
      if (found == place_of.end()) continue;
      const std::size_t next = found->second;
      if (state[next] == Visit::Open) {
        if (next == at) {
          throw yaml::Error(
              fmt::format("the group `{}` is a member of itself", text::excerpt(parent)), mark,
              "remove it from its own `member of`");
        }
        // `a` is a member of `b`, which is a member of `c`, ..., which is a member of `a`.
        auto start = std::find(path.begin(), path.end(), next);
        std::string chain = fmt::format("`{}` is a member of", text::excerpt(places[*start].name));
        for (auto it = std::next(start); it != path.end(); ++it) {
          chain += fmt::format(" `{}`, which is a member of", text::excerpt(places[*it].name));
        }
        chain += fmt::format(" `{}`", text::excerpt(places[next].name));
        throw yaml::Error(fmt::format("the groups form a cycle: {}", chain), mark,
                          "a group cannot be a member of itself through other groups; remove "
                          "one of these `member of` entries");
      }
      if (state[next] == Visit::New) walk(next);
    }
    path.pop_back();
    state[at] = Visit::Done;
  };
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (state[i] == Visit::New) walk(i);
  }
}

bool is_control(char32_t c) { return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f); }

// The control characters of `text` in order: C0 controls, DEL and C1 controls (U+0080 to U+009F,
// C2 80 to C2 9F in UTF-8).
std::vector<char32_t> controls_of(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) out.push_back(byte);
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) out.push_back(next);
    }
  }
  return out;
}

// The control characters that escapes of one letter write (a tab after the backslash is one too).
constexpr std::pair<char, char32_t> kOneLetterEscapes[] = {
    {'0', 0x00}, {'a', 0x07}, {'b', 0x08}, {'t', 0x09}, {'\t', 0x09}, {'n', 0x0A},
    {'v', 0x0B}, {'f', 0x0C}, {'r', 0x0D}, {'e', 0x1B}, {'N', 0x85}};

// How many of each control character the escapes of the double-quoted scalar that starts at
// `at` of `text` write ("\e", "\x1b", "\u001b", "\t", ...); none when no double-quoted scalar
// starts there. What the value holds beyond these stood in the file as it is.
std::map<char32_t, std::size_t> escaped_controls(std::string_view text, std::size_t at) {
  std::map<char32_t, std::size_t> out;
  if (at >= text.size() || text[at] != '"') return out;
  for (std::size_t i = at + 1; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) continue;
    const char kind = text[++i];
    std::optional<char32_t> written;
    for (const auto& [letter, control] : kOneLetterEscapes) {
      if (letter == kind) written = control;
    }
    const std::size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : kind == 'U' ? 8 : 0;
    if (digits > 0 && i + digits < text.size()) {
      // The parsers checked the escape: its digits are hexadecimal.
      std::uint32_t value = 0;
      const char* first = text.data() + i + 1;
      if (std::from_chars(first, first + digits, value, 16).ptr == first + digits) written = value;
      i += digits;
    }
    if (written && is_control(*written)) ++out[*written];
  }
  return out;
}

// The first control character of a scalar that a text of its kind may not hold: NUL in any form
// (no platform stores it); a control character that stands in the file as it is (a tab, a line
// break of a block scalar), except line feeds and tabs in a description. A control character
// written as an escape of a double-quoted scalar is a name's own: the files Corbel writes escape
// the names that platforms hold that way, and every output shows them escaped.
std::optional<char32_t> refused_control(const Node& node, std::string_view text, bool description) {
  const std::vector<char32_t> controls = controls_of(node.text());
  if (controls.empty()) return std::nullopt;
  if (std::ranges::find(controls, U'\0') != controls.end()) return U'\0';
  // The parser's offsets start after a byte order mark.
  const std::size_t bom = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  std::map<char32_t, std::size_t> escaped = escaped_controls(text, node.mark().offset + bom);
  for (const char32_t c : controls) {
    if (auto it = escaped.find(c); it != escaped.end() && it->second > 0) {
      --it->second;
      continue;
    }
    if (description && (c == '\n' || c == '\t')) continue;
    return c;
  }
  return std::nullopt;
}

void refuse_control_characters(const Node& node, std::string_view text, bool description = false) {
  if (node.is_scalar()) {
    if (auto control = refused_control(node, text, description)) {
      throw yaml::Error(
          fmt::format("\"{}\" holds the control character U+{:04X}", text::excerpt(node.text()),
                      static_cast<std::uint32_t>(*control)),
          node.mark(), "names and values may not hold control characters; remove it");
    }
    return;
  }
  for (const Node& item : node.items()) refuse_control_characters(item, text);
  for (const auto& entry : node.entries()) {
    refuse_control_characters(entry.key, text);
    refuse_control_characters(entry.value, text, entry.key.text() == "description");
  }
}

template <class T, class Read>
std::vector<T> read_documents(std::string_view text, Read read) {
  std::vector<T> out;
  for (const Node& document : yaml::parse_documents(text)) {
    yaml::refuse_aliases(document);
    refuse_control_characters(document, text);
    out.push_back(read(document));
  }
  return out;
}

}  // namespace

GroupYaml group_from_yaml(const Node& node) { return fields::yaml::read_record<GroupYaml>(node); }

GroupsYaml groups_from_yaml(const Node& node) {
  if (!node.is_sequence()) yaml::fail_invalid_type(node, "a sequence");
  GroupsYaml groups;
  std::vector<GroupPlace> places;
  std::map<std::string, std::size_t> place_of;
  for (const Node& item : node.items()) {
    GroupYaml group = group_from_yaml(item);
    GroupPlace place{.name = group.name, .at = item.mark(), .parents = {}};
    if (const Node* name = item.find("name")) place.at = name->mark();
    if (const Node* parents = item.find("member of")) {
      for (const Node& parent : parents->items())
        place.parents.emplace_back(parent.text(), parent.mark());
    }
    if (auto [it, inserted] = place_of.try_emplace(group.name, places.size()); !inserted) {
      const yaml::Mark& first = places[it->second].at;
      throw yaml::Error(fmt::format("the group `{}` is listed twice", text::excerpt(group.name)),
                        place.at,
                        fmt::format("it is listed first at line {} column {}; keep one entry "
                                    "for each group",
                                    first.line + 1, first.column + 1));
    }
    places.push_back(std::move(place));
    groups.insert(std::move(group));
  }
  refuse_membership_cycles(places, place_of);
  return groups;
}

UserYaml user_from_yaml(const Node& node) { return fields::yaml::read_record<UserYaml>(node); }

YamlAssetIdentifier TEST_asset_identifier_from_yaml(const Node& node) {
  return fields::yaml::read_record<YamlAssetIdentifier>(node);
}

YamlPolicy TEST_policy_from_yaml(const Node& node) {
  return fields::yaml::read_record<YamlPolicy>(node);
}

YamlDefaultPolicy TEST_default_policy_from_yaml(const Node& node) {
  return fields::yaml::read_record<YamlDefaultPolicy>(node);
}

namespace {

// An item of `policies` or `default policies` gives privileges to grantees: one without the other
// is most often one grant split in two by a slipped indentation (a `-` too many, or `privileges`
// one level out), and read as it stands it would revoke what the grant gives.
void refuse_half_grants_in(const Node* list, std::string_view what) {
  if (list == nullptr || !list->is_sequence()) return;
  for (const Node& item : list->items()) {
    if (!item.is_map()) continue;
    const bool users = item.find("users") != nullptr;
    const bool groups = item.find("groups") != nullptr;
    const bool privileges = item.find("privileges") != nullptr;
    if ((users || groups) && !privileges) {
      const char* grantees = users && groups ? "`users` and `groups`"
                             : users         ? "`users`"
                                             : "`groups`";
      throw yaml::Error(
          fmt::format("{} with {} but no `privileges`", what, grantees), item.mark(),
          fmt::format("write its `privileges` in the same item, indented like {} (`privileges: "
                      "~` gives none)",
                      users ? "`users`" : "`groups`"));
    }
    if (privileges && !users && !groups) {
      throw yaml::Error(fmt::format("{} with `privileges` but no `users` or `groups`", what),
                        item.mark(),
                        "name who receives them under `users` or `groups` in the same item, "
                        "indented like `privileges`");
    }
  }
}

}  // namespace

YamlAssetDoc asset_doc_from_yaml(const Node& node) {
  return fields::yaml::read_record<YamlAssetDoc>(node);
}

std::optional<yaml::Error> find_half_grant(const Node& node) {
  try {
    refuse_half_grants_in(node.find("policies"), "a policy");
    refuse_half_grants_in(node.find("default policies"), "a default policy");
  } catch (const yaml::Error& e) {
    return e;
  }
  return std::nullopt;
}

void throw_with_file_path(const std::filesystem::path& path, const yaml::Error& error) {
  throw yaml::Error(path.string() + ": " + error.description(), error.mark(), error.hint());
}

template <>
std::vector<GroupsYaml> from_yaml_documents<GroupsYaml>(std::string_view text) {
  return read_documents<GroupsYaml>(text, groups_from_yaml);
}

template <>
std::vector<UserYaml> from_yaml_documents<UserYaml>(std::string_view text) {
  return read_documents<UserYaml>(text, user_from_yaml);
}

template <>
std::vector<YamlAssetDoc> from_yaml_documents<YamlAssetDoc>(std::string_view text) {
  return read_documents<YamlAssetDoc>(text, asset_doc_from_yaml);
}

std::string to_yaml(const GroupsYaml& records) {
  return yaml::write_document(fields::yaml::write_value(records));
}
std::string to_yaml(const UserYaml& record) {
  return yaml::write_document(fields::yaml::write_record(record));
}
std::string to_yaml(const YamlAssetDoc& record) {
  return yaml::write_document(fields::yaml::write_record(record));
}

}  // namespace corbel::core::config::files
