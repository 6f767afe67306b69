// The reader of the identifiers in a custom-SQL statement: read, or refused with SqlParseError.

#include "tableau/model/sql_identifiers.hpp"

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    (void)corbel::tableau::model::read_select_statement(corbel::fuzz::text_of(data, size));
  } catch (const corbel::tableau::model::SqlParseError&) {
  }
  return 0;
}
