/*
 * Turns a dbt relation name into a Snowflake cual: the name is split at dots, escaped quotes come
 * off each part, and two or three parts are then read as SQL names and placed under the host fixed
 * at construction. A single part returns earlier, so it needs no account.
 */
#include "dbt/model/relation_cual.hpp"

#include <vector>

#include "common/error.hpp"
#include "common/text/split.hpp"
#include "snowflake/account/cual.hpp"

namespace corbel::dbt::model {

RelationCual::RelationCual(std::string_view account)
    : host_(snowflake::account::cual_host(account)) {}

std::string RelationCual::account_host() const {
  if (!host_) throw Error("cual prefix was not yet set");
  return *host_;
}

std::string strip_escaped_quotes(std::string_view part) {
  constexpr std::string_view pair = "\\\"";
  if (!part.starts_with(pair)) return std::string(part);
  while (part.starts_with(pair)) part.remove_prefix(pair.size());
  while (part.ends_with(pair)) part.remove_suffix(pair.size());
  return std::string(part);
}

core::model::cual::Cual RelationCual::cual_from_relation_name(
    std::string_view relation_name) const {
  std::vector<std::string> parts = text::split(relation_name, '.');
  for (auto& part : parts) part = strip_escaped_quotes(part);
  if (parts.size() == 1) {
    return core::model::cual::Cual("snowflake://" +
                                   core::model::cual::encode_cual_segment(parts.front()));
  }
  // Checked before the host is fetched, so a name with too many parts reports that even when no
  // account was given.
  if (parts.size() > 3) {
    throw Error(std::to_string(parts.size()) + " name parts is too many for a dbt CUAL");
  }
  const std::string host =
      with_context("couldn't get CUAL account name", [&] { return account_host(); });
  for (auto& part : parts) part = snowflake::account::name_from_sql(part);
  return core::model::cual::Cual(snowflake::account::cual_text(host, parts));
}

}  // namespace corbel::dbt::model
