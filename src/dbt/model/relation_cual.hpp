#pragma once
// dbt relation names as Snowflake cuals (the manifest reader turns its nodes into references
// to the Snowflake objects they build or read with them, read/asset_references.hpp).
//
// The cuals come from the shared Snowflake cual writer, so a relation and the table the
// Snowflake connector lists under the same account are one cual, hence one graph node. Each
// part of a relation name is read as SQL writes it: a part in double quotes keeps its case, any
// other part is upper-cased, as Snowflake stores unquoted names. They carry no asset type.

#include <optional>
#include <string>
#include <string_view>

#include "core/model/cual.hpp"

namespace corbel::dbt::model {

// The cuals of one dbt connector: its relation names under the cual host of the Snowflake
// account it names (the Snowflake connector's host for the same account). Each connector holds
// its own, so connectors of different accounts live side by side.
class RelationCual {
 public:
  // Without an account: two- and three-part names cannot be located.
  RelationCual() = default;
  explicit RelationCual(std::string_view account);

  // The account host; throws Error("cual prefix was not yet set") without an account.
  std::string account_host() const;

  // The relation name split at every "." (empty parts stay). One part gives "snowflake://" and
  // the encoded part; two or three give the account host and one path segment per part. Throws
  // Error("<n> name parts is too many for a dbt CUAL") for more, and
  // Error("couldn't get CUAL account name") caused by the missing host.
  core::model::cual::Cual cual_from_relation_name(std::string_view relation_name) const;

 private:
  std::optional<std::string> host_;
};

// The part unchanged unless it begins with a backslash and a double quote; then every leading
// and every trailing repetition of that pair is removed.
std::string strip_escaped_quotes(std::string_view part);

}  // namespace corbel::dbt::model
