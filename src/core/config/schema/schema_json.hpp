#pragma once
// The text layout of the schema and editor-settings documents: four-space indentation, CR LF line
// breaks, one member or element per line, except that an array of plain values (texts, numbers,
// booleans, null) stays on one line: ["name", "identifiers"]. Empty arrays and objects are [] and
// {}. Member order is the document's own.

#include <nlohmann/json.hpp>
#include <string>

namespace corbel::core::config::schema {

enum class FinalLineBreak { Yes, No };

std::string schema_json_text(const nlohmann::ordered_json& document, FinalLineBreak final_break);

}  // namespace corbel::core::config::schema
