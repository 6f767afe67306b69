#pragma once
// The one way a Snowflake table, view, schema or database is written as a cual. The Snowflake
// connector names the objects it lists with it, the dbt connector the relations of a manifest,
// and the Tableau lineage the tables a data source reads; so the same table reached from the
// warehouse, from a dbt project and from a BI data source has the same cual host and path
// and becomes one node of the access graph.
//
//   std::string host = cual_host("XY12345");   // "xy12345.snowflakecomputing.com"
//   cual_text(host, {"DB", "PUBLIC", "ORDERS"}, "TABLE");
//     // "snowflake://xy12345.snowflakecomputing.com/DB/PUBLIC/ORDERS?type=TABLE"
//
// Path segments are the objects' names as Snowflake stores them (what the account's listings
// print); `name_from_sql` turns a name as SQL writes it into that form first.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corbel::snowflake::account {

// What every cual of a Snowflake object starts with; the account's host follows it.
inline constexpr std::string_view kCualScheme = "snowflake://";

// The fixed domain that follows the account identifier in the host name of an account.
inline constexpr std::string_view kHostSuffix = ".snowflakecomputing.com";

// The cual host of an account identifier: the identifier in lower case followed by the
// account host suffix ("XY12345.eu-west-1" gives "xy12345.eu-west-1.snowflakecomputing.com").
std::string cual_host(std::string_view account);

// The account identifier of a cual host: the host without the account host suffix (the host
// unchanged when it lacks the suffix).
std::string_view account_of_host(std::string_view host);

// Whether two cual hosts name one account in the forms Snowflake itself accepts for it: an
// account locator with or without its region and cloud ("xy12345", "xy12345.eu-west-1",
// "xy12345.eu-west-1.aws": the same locator, and where both give a region or a cloud, the same
// one), or an organisation and account name with the account name's underscores written as
// hyphens or not ("myorg-my_account", "myorg-my-account"). A locator and an organisation-account
// name are never taken as one account: which locator an account name has is known only to the
// platform.
bool same_account(std::string_view host_a, std::string_view host_b);

// A host name as some other platform reports it (for example a BI server's connection), in the
// cual's form: lower-cased, since host names do not distinguish case.
std::string host_from_server_name(std::string_view host_name);

// One stored name as a cual path segment: the name as the platform stores it, percent-encoded
// (ASCII letters, digits, "-", ".", "_" and "~" stay). A double quote stays one: the doubled form
// belongs inside SQL only, so the names a cual gives to files, reports and tags are the
// platform's own.
std::string cual_segment(std::string_view name);

// "snowflake://" + host, "/" + the segment of each name, and "?type=" + the type when one is
// given.
std::string cual_text(std::string_view host, const std::vector<std::string>& names,
                      std::optional<std::string_view> asset_type = std::nullopt);

// One identifier as SQL writes it, turned into the name Snowflake stores: a double-quoted
// identifier loses its quotes and has each doubled double quote made one; any other text is
// upper-cased by the Unicode rules.
std::string name_from_sql(std::string_view identifier);

}  // namespace corbel::snowflake::account
