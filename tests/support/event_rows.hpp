#pragma once
// The table tests of the event lines: one row per case, each an event of one layer with the line
// that a table of event lines (`find`) shows it as, and a check that every record type of the
// layer has a row.
//
//   check_event_rows<tableau::events::Event>(platforms::event_line, {
//       {"list refused", tableau::events::ListUnavailable{...}, warn(kCoordinator, "The ...")},
//   });

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/diagnostics.hpp"
#include "common/event_lines.hpp"
#include "common/logging.hpp"

namespace corbel::test::event_rows {

template <class Records>
struct EventRow {
  const char* label;
  Records event;
  EventLine line;
};

inline EventLine warn(std::string_view target, std::string text) {
  return {.level = logging::Level::Warn, .target = target, .text = std::move(text)};
}
inline EventLine error(std::string_view target, std::string text) {
  return {.level = logging::Level::Error, .target = target, .text = std::move(text)};
}
inline EventLine info(std::string_view target, std::string text) {
  return {.level = logging::Level::Info, .target = target, .text = std::move(text)};
}
inline EventLine debug(std::string_view target, std::string text) {
  return {.level = logging::Level::Debug, .target = target, .text = std::move(text)};
}
inline EventLine plain(std::string text) {
  return {.level = std::nullopt, .target = {}, .text = std::move(text)};
}

inline std::string level_text(const std::optional<logging::Level>& level) {
  return level ? std::to_string(static_cast<int>(*level)) : std::string("plain");
}

// Each row's event, emitted as its layer emits it, is shown by `find` as the row's line; and every
// record type of `Records` has at least one row.
template <class Records>
void check_event_rows(std::optional<EventLine> (*find)(const diagnostics::Event&),
                      const std::vector<EventRow<Records>>& rows) {
  std::vector<bool> covered(std::variant_size_v<Records>, false);
  for (const auto& row : rows) {
    covered[row.event.index()] = true;
    const auto line = find(diagnostics::Event(row.event));
    ASSERT_TRUE(line.has_value()) << row.label << ": the layer has no entry in the table";
    EXPECT_EQ(line->text, row.line.text) << row.label;
    EXPECT_EQ(level_text(line->level), level_text(row.line.level)) << row.label;
    EXPECT_EQ(line->target, row.line.target) << row.label;
  }
  for (std::size_t i = 0; i < covered.size(); ++i) {
    EXPECT_TRUE(covered[i]) << "no row shows the record type at index " << i;
  }
}

}  // namespace corbel::test::event_rows
