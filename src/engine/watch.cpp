/*
 * Runs the schema's configuration watcher on the calling thread, passing on the stop token and
 * sink.
 */
#include "engine/watch.hpp"

#include "core/config/schema/config_watcher.hpp"

namespace corbel::engine {

void watch_files(const core::project::Corbel& project, std::stop_token stop,
                 diagnostics::Sink& sink) {
  core::config::schema::watch_config_files(project, std::move(stop), sink);
}

}  // namespace corbel::engine
