// Runs one statement to the end and turns the answer's result set into typed rows.

#include <fmt/format.h>

#include <iterator>
#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/http/transport_error.hpp"
#include "common/logging.hpp"
#include "common/text/bounded_json.hpp"
#include "common/text/control_chars.hpp"
#include "snowflake/client/row_decoding.hpp"
#include "snowflake/client/statement_error.hpp"
#include "snowflake/events.hpp"
#include "snowflake/log_targets.hpp"
#include "snowflake/read/reader.hpp"

namespace corbel::snowflake::read {

namespace {

// Must remain a piece of kStandardGrantsStatement: query_rows looks for this text to decide
// whether the start of an answer is logged.
constexpr std::string_view kPrintMarker = "where deleted_on is null";
// The log message in log_result_start spells this number out, so the two change together.
constexpr std::size_t kPrintedChars = 30000;

// The first `count` characters of UTF-8 text (never cutting inside a character).
std::string_view first_chars(std::string_view text, std::size_t count) {
  // Bytes of the form 10xxxxxx continue a character and are not counted. For "aéb" and a count of
  // 2, `a` and the first byte of `é` bring the count to 2, the second byte of `é` is passed over,
  // and the cut falls before `b`, giving three bytes.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) {
      // Tested at the start of the next character, not at the end of the last one counted, so that
      // one keeps its continuation bytes.
      if (chars == count) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

// A debug event of one line for developers, never acted on; the body's control characters are
// escaped, its line breaks included, so the event stays on one line.
void log_result_start(std::string_view body) {
  // Checked first so that a large body is not scanned and escaped when debug logging is off.
  if (!logging::enabled(logging::Level::Debug, log_targets::kSnowflake)) return;
  logging::debug(log_targets::kSnowflake, "result (first 30,000 chars): {}",
                 text::escape_control(first_chars(body, kPrintedChars)));
}

// Gives null both for a value that is not an object and for a missing name, so lookups can be
// chained without type checks. A name whose value is JSON null still gives a pointer. The result
// points into `value` and must not outlive it.
const nlohmann::json* member(const nlohmann::json& value, const char* name) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(name);
  return it == value.end() ? nullptr : &*it;
}

using Part = events::AnswerUndecodable::Part;

// The rows of `data`; a row that does not read stands empty, its place (after `first`) added to
// `faults`.
std::vector<std::vector<std::string>> decode_rows(const nlohmann::json* data,
                                                  const std::string& statement,
                                                  diagnostics::Sink& sink,
                                                  client::RowFaults& faults, std::size_t first) {
  try {
    // An answer without "data" is passed on as JSON null, leaving parse_rows to decide what that
    // means.
    return client::parse_rows(data ? *data : nlohmann::json(), &faults, first);
  } catch (const std::exception& error) {
    events::emit(sink, events::AnswerUndecodable{
                           .part = Part::Rows, .statement = statement, .error = error.what()});
    // The parser's exception stays nested as the cause, while the event above has already reported
    // its text.
    std::throw_with_nested(Error("failed to deserialize rows"));
  }
}

nlohmann::json parse_body(const std::string& body, const std::string& statement,
                          diagnostics::Sink& sink) {
  try {
    return text::parse_json(body);
  } catch (const std::exception&) {
    // The event carries no error text here; the cause travels only in the nested exception.
    events::emit(
        sink, events::AnswerUndecodable{.part = Part::Result, .statement = statement, .error = {}});
    std::throw_with_nested(Error("failed to deserialize"));
  }
}

// An answer, read in one pass with its rows where it has the usual shape; else as a JSON value
// whose "data" is read when the rows are asked for, so that every fault is reported as before.
struct StatementAnswer {
  client::ResultPage page;
  // Tells which form holds the rows. An empty page.rows could not, since a result may have no
  // rows.
  bool rows_read = false;

  // Call it once per answer: rows read in one pass are moved out, not copied. On that path
  // `faults` and `first` are left untouched. page.value stays in place, so the metadata can still
  // be read afterwards.
  std::vector<std::vector<std::string>> take_rows(const std::string& statement,
                                                  diagnostics::Sink& sink,
                                                  client::RowFaults& faults, std::size_t first) {
    if (rows_read) return std::move(page.rows);
    return decode_rows(member(page.value, "data"), statement, sink, faults, first);
  }
};

StatementAnswer read_answer(const std::string& body, const std::string& statement,
                            diagnostics::Sink& sink) {
  // An answer nested too deeply is refused by the ordinary reading, before any value is built.
  if (text::json_depth_within(body)) {
    // No page means the answer lacks the usual shape; it is not an error yet, and the body goes on
    // to the full parse below.
    if (auto page = client::read_result_page(body)) return {std::move(*page), true};
  }
  return {{.value = parse_body(body, statement, sink), .rows = {}}, false};
}

// The partition list of a result set: the top-level "partitionInfo" or the one inside
// "resultSetMetaData". A result set in several partitions carries only the first one's rows;
// the others are read one by one from the statement's handle.
const nlohmann::json* partition_info(const nlohmann::json& answer) {
  // A top-level list is returned whatever its type, so rows_of_answer can reject a malformed one.
  // The nested list counts only when it is an array of two or more; with a single entry the answer
  // already holds the whole result.
  if (const auto* top = member(answer, "partitionInfo")) return top;
  if (const auto* meta = member(answer, "resultSetMetaData")) {
    if (const auto* nested = member(*meta, "partitionInfo")) {
      if (nested->is_array() && nested->size() > 1) return nested;
    }
  }
  return nullptr;
}

}  // namespace

// Failures leave here in one of three types: ObjectGone for a missing object, TransportError when
// the exchange itself failed, and plain Error for the rest. Callers tell them apart by type, so a
// new kind of failure needs its place in this order.
template <class T>
std::vector<T> Reader::query_rows(const std::string& statement) const {
  std::string body;
  // The request outlives the execute call because further partitions are fetched with it too,
  // under the same authentication choice.
  const client::StatementRequest request{
      .statement = statement,
      .authenticate = client_kind_ != core::connectors::ConnectorClient::Anonymous};
  try {
    body = client_.execute(request);
  } catch (const std::exception& error) {
    const std::string text = "error running `" + statement + "`: " + error.what();
    // Decided before the event below is emitted, so that an object dropped since its listing is
    // not announced as a failed statement.
    const auto refused = find_in_chain<client::StatementStatusError>(std::current_exception());
    if (refused && client::says_object_missing(*refused)) {
      logging::debug(log_targets::kSnowflake, "{}", text);
      throw ObjectGone(text);
    }
    events::emit(sink_, events::StatementRunFailed{.statement = statement, .error = error.what()});
    // The error stands without its cause; a failure to reach the account keeps its kind, so that
    // the fetch can tell an account out of reach from a failed statement.
    if (const auto transport = find_in_chain<http::TransportError>(std::current_exception())) {
      // The fetch looks for this type and its kind to end a phase when the account is out of
      // reach. As a plain Error, it would only be counted as one more failed read.
      throw http::TransportError(transport->kind(), text);
    }
    throw Error(text);
  }
  // An empty body means no rows; it skips the decoding, where it would have to parse as JSON.
  if (body.empty()) return {};
  // Logged before decoding, so the text is there even when the answer then fails to decode.
  if (statement.find(kPrintMarker) != std::string::npos) log_result_start(body);
  return rows_of_answer<T>(
      body, statement,
      [&](const std::string& handle, std::size_t partition) {
        return client_.fetch_partition(request, handle, partition);
      },
      sink_);
}

// Works from the first answer outwards: its partition list, its rows, the rows of further
// partitions, and last the field names. Those names come from the first answer alone and apply to
// the rows of every partition.
template <class T>
std::vector<T> rows_of_answer(const std::string& body, const std::string& statement,
                              const PartitionReader& read_partition, diagnostics::Sink& sink) {
  auto page = read_answer(body, statement, sink);
  // `answer`, `partitions` and `handle` all point into `page`, which therefore has to stay alive
  // and unmoved until the end.
  const nlohmann::json& answer = page.page.value;

  const nlohmann::json* partitions = partition_info(answer);
  // Without a list the answer is taken as complete. A list that is present but empty, or is no
  // array, throws, as the result could be incomplete.
  if (partitions != nullptr && !(partitions->is_array() && !partitions->empty())) {
    throw Error("Unexpected partitioned return value: " + text::json_excerpt(*partitions));
  }
  client::RowFaults faults;
  std::vector<std::vector<std::string>> rows = page.take_rows(statement, sink, faults, 0);
  // A list of one entry needs no statement handle, since its only partition is the answer itself.
  if (partitions != nullptr && partitions->size() > 1) {
    const auto* handle = member(answer, "statementHandle");
    if (handle == nullptr || !handle->is_string()) {
      throw Error("Unexpected partitioned return value: " + text::json_excerpt(*partitions) +
                  " (the answer has no statement handle to read further partitions from)");
    }
    // Checked before any further partition is read. The first partition counts too: a list of 1000
    // passes, one of 1001 fails.
    if (partitions->size() > kMaxPartitions) {
      throw Error(
          fmt::format("the result of `{}` comes in {} partitions; no more than {} are read "
                      "for one statement",
                      statement, partitions->size(), kMaxPartitions));
    }
    // Starts at 1 because partition 0 came with the answer; a list of three entries leads to reads
    // of 1 and 2. Reading in order keeps the rows in result order, which query_pages needs to find
    // the last name.
    for (std::size_t partition = 1; partition < partitions->size(); ++partition) {
      const std::string part_body =
          with_context("failed to read partition " + std::to_string(partition) + " of the result",
                       [&] { return read_partition(handle->get<std::string>(), partition); });
      // rows.size() shifts the places of unreadable rows to the whole result: with 500 rows before
      // it, index 3 of this partition is place 503. This holds because an unreadable row stays in
      // the list as an empty one.
      auto more =
          read_answer(part_body, statement, sink).take_rows(statement, sink, faults, rows.size());
      rows.insert(rows.end(), std::make_move_iterator(more.begin()),
                  std::make_move_iterator(more.end()));
    }
  }

  std::vector<std::string> field_names;
  try {
    const nlohmann::json* meta = member(answer, "resultSetMetaData");
    const nlohmann::json* row_type = meta ? member(*meta, "rowType") : nullptr;
    // Missing metadata reaches the parser as JSON null. The names are read after the rows, so an
    // answer faulty in both is reported for its rows.
    field_names = client::parse_field_names(row_type ? *row_type : nlohmann::json());
  } catch (const std::exception&) {
    events::emit(
        sink, events::AnswerUndecodable{.part = Part::Fields, .statement = statement, .error = {}});
    std::throw_with_nested(Error("failed to deserialize fields"));
  }

  // The faults gathered over all partitions go along with the rows, so the skipped rows of one
  // answer are reported together.
  return client::deserialize_rows<T>(field_names, statement, std::move(rows), sink, faults);
}

// The template bodies are in this source file, so each row type used elsewhere must be
// instantiated here. A new row type needs a line in this group and one in the next, or linking
// fails.
template std::vector<model::StandardGrant> Reader::query_rows(const std::string&) const;
template std::vector<model::RoleGrant> Reader::query_rows(const std::string&) const;
template std::vector<model::FutureGrant> Reader::query_rows(const std::string&) const;
template std::vector<model::SnowflakeUser> Reader::query_rows(const std::string&) const;
template std::vector<model::SnowflakeRole> Reader::query_rows(const std::string&) const;
template std::vector<model::SnowflakeDatabase> Reader::query_rows(const std::string&) const;
template std::vector<model::SnowflakeSchema> Reader::query_rows(const std::string&) const;
template std::vector<model::SnowflakeObject> Reader::query_rows(const std::string&) const;

// rows_of_answer is declared in the header as well, so other code can decode an answer with its
// own PartitionReader and no Reader.
template std::vector<model::StandardGrant> rows_of_answer(const std::string&, const std::string&,
                                                          const PartitionReader&,
                                                          diagnostics::Sink&);
template std::vector<model::RoleGrant> rows_of_answer(const std::string&, const std::string&,
                                                      const PartitionReader&, diagnostics::Sink&);
template std::vector<model::FutureGrant> rows_of_answer(const std::string&, const std::string&,
                                                        const PartitionReader&, diagnostics::Sink&);
template std::vector<model::SnowflakeUser> rows_of_answer(const std::string&, const std::string&,
                                                          const PartitionReader&,
                                                          diagnostics::Sink&);
template std::vector<model::SnowflakeRole> rows_of_answer(const std::string&, const std::string&,
                                                          const PartitionReader&,
                                                          diagnostics::Sink&);
template std::vector<model::SnowflakeDatabase> rows_of_answer(const std::string&,
                                                              const std::string&,
                                                              const PartitionReader&,
                                                              diagnostics::Sink&);
template std::vector<model::SnowflakeSchema> rows_of_answer(const std::string&, const std::string&,
                                                            const PartitionReader&,
                                                            diagnostics::Sink&);
template std::vector<model::SnowflakeObject> rows_of_answer(const std::string&, const std::string&,
                                                            const PartitionReader&,
                                                            diagnostics::Sink&);

}  // namespace corbel::snowflake::read
