#include "cli/command.hpp"

#include <string>

#include "common/error.hpp"

namespace corbel::cli {

void not_yet_built(std::string_view name) { throw Error("not yet built: " + std::string(name)); }

}  // namespace corbel::cli
