#pragma once
// Result sets of the SQL API: field descriptions, rows of texts or nulls, and the decoding of one
// row into a typed record by column name.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/diagnostics.hpp"
#include "snowflake/model/rows.hpp"

namespace corbel::snowflake::client {

// The column names of a `rowType` list, in order. Throws Error when the value is not a list of
// field descriptions (objects with an optional string `name`, or arrays of at most one string).
std::vector<std::string> parse_field_names(const nlohmann::json& row_type);

// The rows of a `data` list that are not lists of strings or nulls: their places among the rows
// (from 0, in increasing order) and the first one's fault.
struct RowFaults {
  std::vector<std::size_t> places{};
  std::string first_error{};
};

// The rows of a `data` list, with every null value made the empty text. Throws Error when the
// value is not a list, or, without `faults`, when one of its rows is not a list of strings or
// nulls; with `faults`, such a row stands as an empty row and its place is added there (after
// `first`, the place of the list's first row among all the rows read).
std::vector<std::vector<std::string>> parse_rows(const nlohmann::json& data,
                                                 RowFaults* faults = nullptr,
                                                 std::size_t first = 0);

// An answer of the statements endpoint read in one pass: the rows of its top-level "data" list go
// straight into texts (nulls made empty), the rest of the answer becomes `value` without "data".
struct ResultPage {
  nlohmann::json value;
  std::vector<std::vector<std::string>> rows;
};

// The answer as a ResultPage; nothing when the text is not JSON, or its "data" is missing, given
// twice or not a list of lists of strings or nulls (the DOM reading above reports those).
std::optional<ResultPage> read_result_page(std::string_view body);

// Every row as a record of type T, its values paired with the field names by position (later
// duplicate names win, unknown columns are ignored, every known column is required); the columns
// are paired with the names once for all rows and each row's texts move into its record. Field
// names that lack a known column fail the whole answer: says events::AnswerUndecodable (Records)
// to `sink` and throws Error("couldn't deserialize") over the decoding error. A row that cannot
// be read (one too short for a column, a value the column does not take) is left out, the
// answer's such rows said once to `sink` (events::UnreadRowsSkipped, with the count and the
// first one).
// The rows at the places of `faults` (rows parse_rows could not read) are left out and said with
// them.
template <class T>
std::vector<T> deserialize_rows(const std::vector<std::string>& field_names,
                                const std::string& statement,
                                std::vector<std::vector<std::string>>&& rows,
                                diagnostics::Sink& sink = diagnostics::silent(),
                                const RowFaults& faults = {});

// One row as a record of type T, as deserialize_rows reads each; a row that cannot be read throws
// Error("couldn't deserialize") over the reason.
template <class T>
T deserialize_row(const std::vector<std::string>& field_names, const std::string& statement,
                  std::vector<std::string> row);

}  // namespace corbel::snowflake::client
