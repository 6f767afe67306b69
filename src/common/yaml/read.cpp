#include "common/yaml/read.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "common/fields/fields.hpp"
#include "common/text/bounded_json.hpp"

namespace corbel::yaml {

namespace {

// Edit distance with transpositions (optimal string alignment), ignoring ASCII case and counting
// "_" and "-" as a space, so that `member_of` is one step from nothing.
std::size_t key_edit_distance(std::string_view a, std::string_view b) {
  auto fold = [](char c) {
    if (c == '_' || c == '-') return ' ';
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  };
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1, 0));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = fold(a[i - 1]) == fold(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && fold(a[i - 1]) == fold(b[j - 2]) && fold(a[i - 2]) == fold(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

const Node* first_alias(const Node& node) {
  if (node.is_alias()) return &node;
  for (const Node& item : node.items()) {
    if (const Node* found = first_alias(item)) return found;
  }
  for (const MapEntry& entry : node.entries()) {
    if (const Node* found = first_alias(entry.key)) return found;
    if (const Node* found = first_alias(entry.value)) return found;
  }
  return nullptr;
}

}  // namespace

std::string backquoted_list(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += "`" + names[i] + "`";
  }
  return out;
}

std::optional<std::string> nearest_name(std::string_view key,
                                        const std::vector<std::string>& allowed) {
  std::optional<std::string> best;
  std::size_t best_distance = 0;
  for (const std::string& name : allowed) {
    const std::size_t distance = key_edit_distance(key, name);
    if (!best || distance < best_distance) {
      best = name;
      best_distance = distance;
    }
  }
  // Beyond half the key's letters (and at least three) it is another word, not a slip.
  const std::size_t limit = std::max<std::size_t>(3, key.size() / 2);
  if (!best || best_distance > limit) return std::nullopt;
  return best;
}

Error unknown_key_error(const Node& key, std::string_view holder,
                        const std::vector<std::string>& allowed) {
  const std::string text = key.is_scalar() ? key.text() : describe_found(key);
  std::string hint = fmt::format("{} may hold {}", holder, backquoted_list(allowed));
  if (auto nearest = nearest_name(text, allowed))
    hint += fmt::format("; did you mean `{}`?", *nearest);
  return Error(fmt::format("unknown key `{}`", text::excerpt(text)), key.mark(), std::move(hint));
}

void refuse_aliases(const Node& node) {
  if (const Node* alias = first_alias(node)) {
    throw Error("aliases are not allowed here", alias->mark(),
                "write the value out in full instead of `*name`");
  }
}

void fail_invalid_type(const Node& node, std::string_view wanted) {
  throw Error(fields::invalid_type(describe_found(node), wanted), node.mark());
}

std::string read_string(const Node& node) {
  if (!node.is_string()) fail_invalid_type(node, "a string");
  return node.text();
}

std::optional<std::string> read_optional_string(const Node& node) {
  if (node.is_null()) return std::nullopt;
  return read_string(node);
}

bool read_bool(const Node& node) {
  if (node.kind() != NodeKind::Bool) fail_invalid_type(node, "a boolean");
  return node.bool_value();
}

std::int64_t TEST_read_int(const Node& node) {
  auto value = node.int_value();
  if (!value) fail_invalid_type(node, "i64");
  return *value;
}

std::set<std::string> read_string_set(const Node& node) {
  if (!node.is_sequence()) fail_invalid_type(node, "a sequence");
  std::set<std::string> out;
  for (const Node& item : node.items()) out.insert(read_string(item));
  return out;
}

std::vector<std::string> read_string_list(const Node& node) {
  return read_sequence(node, [](const Node& item) { return read_string(item); });
}

void read_map_entries(const Node& node,
                      const std::function<void(const std::string&, const Node&)>& on_entry) {
  if (!node.is_map()) fail_invalid_type(node, "a map");
  std::unordered_set<std::string> seen;
  for (const MapEntry& entry : node.entries()) {
    std::string key = read_string(entry.key);
    if (!seen.insert(key).second) {
      throw Error(fields::duplicate_entry(key), entry.key.mark());
    }
    on_entry(key, entry.value);
  }
}

}  // namespace corbel::yaml
