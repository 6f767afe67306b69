#pragma once
// A fetch on the console as it runs: a spinner per connector and one while the graph is built,
// and for a command that opens its graph by a fetch first, the notice before it.
//
//   render::ConsoleGraphHooks hooks(render::FetchFirstFor::Diff);
//   auto graph = engine::open_graph(project, engine::GraphSource::FetchFirst, sink, hooks);

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "cli/render/fetch_text.hpp"
#include "common/console.hpp"
#include "common/temporary_files.hpp"
#include "engine/fetch.hpp"
#include "engine/graph_source.hpp"

namespace corbel::cli::render {

// A spinner per connector while it is read and one while the graph is built, each finished with
// the seconds it took; while a fetch runs, a signal that ends it says what it left
// (temporary_files::InterruptNotice).
class SpinnerFetchHooks final : public engine::FetchHooks {
 public:
  void connector_started(const std::string& name) override;
  void connector_fetched(const std::string& name) override;
  void graph_started() override;
  void graph_saved() override;
  void fetch_ended() override;
  // The fetches from now on follow an apply.
  void after_apply() { after_ = FetchAfter::Apply; }

 private:
  void start(const std::string& message);
  void finish(const std::string& message);
  // Seconds since the spinner started, as a single-precision value for the one-decimal texts.
  float seconds() const;

  std::unique_ptr<console::Spinner> spinner_;
  std::chrono::steady_clock::time_point start_;
  FetchAfter after_ = FetchAfter::Nothing;
  std::optional<temporary_files::InterruptNotice> notice_;
};

// The graph of `command` opened on the console: a fetch first is announced by the command's
// notice at info level and shown with the fetch's spinners.
class ConsoleGraphHooks final : public engine::GraphHooks {
 public:
  explicit ConsoleGraphHooks(FetchFirstFor command) : command_(command) {}
  void fetching_first() override;
  engine::FetchHooks& fetch_hooks() override { return spinners_; }

 private:
  FetchFirstFor command_;
  SpinnerFetchHooks spinners_;
};

}  // namespace corbel::cli::render
