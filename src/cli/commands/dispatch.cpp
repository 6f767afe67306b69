#include "cli/commands/dispatch.hpp"

namespace corbel::cli {

void dispatch(const commands::CorbelCommand& command, const CommandContext& context) {
  std::visit([&](const auto& c) { c.run(context); }, command);
}

}  // namespace corbel::cli
