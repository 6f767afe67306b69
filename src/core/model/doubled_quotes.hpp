#pragma once
// Double quotes inside names: doubled as a quoted SQL identifier writes them, and made single
// again for names that projects wrote in the doubled form.

#include <optional>
#include <string>
#include <string_view>

namespace corbel::core::model::cual {

// Every double quote written twice, as inside a double-quoted SQL identifier.
std::string double_quotes(std::string_view name);

// A name as projects written before cuals kept double quotes single give it: each doubled
// double quote made one (`my ""sch""` gives `my "sch"`); none when the text holds no doubled
// double quote. Readers of project files try it when a name matches nothing as written.
std::optional<std::string> name_of_doubled_quote_form(std::string_view text);

}  // namespace corbel::core::model::cual
