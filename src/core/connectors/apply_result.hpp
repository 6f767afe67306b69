#pragma once
// What an apply hands back to the front end, the same record for every platform, and the running
// count that the front end reads while an apply is under way.

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace corbel::core::connectors {

// The outcome of `Connector::apply_changes`. Single failed statements or requests do not throw:
// they are counted here, and the front end prints the summary and ends with a failure status
// when `failed` is not zero.
struct ApplyResult {
  // The connector's own summary text, printed as it stands.
  std::string summary;
  // How many of the changes failed.
  std::size_t failed = 0;
  // Lines the front end prints after the closing diff of the apply, each as it stands (what the
  // platform shows late, for example).
  std::vector<std::string> notices{};

  bool succeeded() const { return failed == 0; }
  bool operator==(const ApplyResult&) const = default;
};

// The count of one connector's apply while it runs, and the front end's request to stop it.
//
//   ApplyProgress progress(stop_source.get_token());
//   progress.add_planned(statements.size());
//   if (!progress.start_one()) return;      // stopped: this change is not sent
//   ... send ...; progress.succeeded_one();  // or failed_one()
//
// A connector that can name its changes counts them by number instead, so that a report can list
// what is in flight and what failed:
//
//   auto change = progress.start_named(sql);   // none: stopped
//   ... send ...; progress.succeeded(*change);  // or failed(*change)
//
// The connector counts every change it means to make, then each one as it sends it and as its
// answer comes; the front end reads the counts from another thread at any time, so a change that
// is sent but has no answer yet shows as of unknown outcome. Once a stop is requested the
// connector starts no further change (start_one answers false); the changes already sent run to
// their end. Every member may be called from several threads at once.
class ApplyProgress {
 public:
  struct Counts {
    // Changes the connector means to make.
    std::size_t planned = 0;
    // Changes sent to the platform (or whose sending was begun).
    std::size_t sent = 0;
    std::size_t succeeded = 0;
    std::size_t failed = 0;

    // Sent, but not answered yet.
    std::size_t unknown() const { return sent - succeeded - failed; }
    std::size_t not_sent() const { return planned - sent; }
    bool operator==(const Counts&) const = default;
  };

  // How a named change ended.
  enum class Ending { Succeeded, Failed, NotSent };
  // Told of each named change as it ends (a change that is not sent once the changes before it
  // failed included), with the text the plan shows for it and, for a failed one, the platform's
  // error (empty otherwise): the record of what the apply did. Called from the threads that run
  // the changes, one call at a time.
  using Observer =
      std::function<void(const std::string& text, Ending ending, const std::string& reason)>;

  ApplyProgress() = default;
  explicit ApplyProgress(std::stop_token stop, Observer observer = {})
      : stop_(std::move(stop)), observer_(std::move(observer)) {}

  bool stop_requested() const { return stop_.stop_requested(); }

  void add_planned(std::size_t count) {
    std::lock_guard lock(mutex_);
    counts_.planned += count;
  }
  // Counts one change as sent, unless a stop was requested: then it answers false and the
  // change must not be sent.
  bool start_one() {
    if (stop_requested()) return false;
    std::lock_guard lock(mutex_);
    ++counts_.sent;
    return true;
  }
  void succeeded_one() {
    std::lock_guard lock(mutex_);
    ++counts_.succeeded;
  }
  void failed_one() {
    std::lock_guard lock(mutex_);
    ++counts_.failed;
  }

  // The changes by the names the connector gave them: the statement's SQL, or a request's method
  // and path.
  struct Names {
    // Sent, no answer yet, in the order they were sent.
    std::vector<std::string> unknown;
    // In the order they failed.
    std::vector<std::string> failed;
    bool operator==(const Names&) const = default;
  };

  // start_one for a change named `what`: its number, or none when a stop was requested.
  std::optional<std::size_t> start_named(std::string what) {
    if (stop_requested()) return std::nullopt;
    std::lock_guard lock(mutex_);
    ++counts_.sent;
    const std::size_t change = next_change_++;
    in_flight_.emplace(change, std::move(what));
    return change;
  }
  // Gives a change begun under one name the name of what it sends now.
  void rename(std::size_t change, std::string what) {
    std::lock_guard lock(mutex_);
    if (auto found = in_flight_.find(change); found != in_flight_.end()) {
      found->second = std::move(what);
    }
  }
  // Gives a named change the text the plan shows for it, which the observer is told (its name
  // otherwise).
  void describe(std::size_t change, std::string text) {
    std::lock_guard lock(mutex_);
    if (in_flight_.contains(change)) described_.insert_or_assign(change, std::move(text));
  }
  void succeeded(std::size_t change) {
    std::string text;
    {
      std::lock_guard lock(mutex_);
      auto found = in_flight_.find(change);
      if (found == in_flight_.end()) return;
      text = take_text(change, found->second);
      in_flight_.erase(found);
      ++counts_.succeeded;
    }
    tell(text, Ending::Succeeded, {});
  }
  // `reason`: why it failed, as the platform said it.
  void failed(std::size_t change, const std::string& reason = {}) {
    std::string text;
    {
      std::lock_guard lock(mutex_);
      auto found = in_flight_.find(change);
      if (found == in_flight_.end()) return;
      text = take_text(change, found->second);
      failed_.push_back(std::move(found->second));
      in_flight_.erase(found);
      ++counts_.failed;
    }
    tell(text, Ending::Failed, reason);
  }
  // A change, shown as `text`, that is not sent because changes before it failed.
  void not_sent(const std::string& text) { tell(text, Ending::NotSent, {}); }

  Counts counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
  }
  Names names() const {
    std::lock_guard lock(mutex_);
    Names names{.unknown = {}, .failed = failed_};
    for (const auto& [change, what] : in_flight_) names.unknown.push_back(what);
    return names;
  }

 private:
  std::stop_token stop_;
  mutable std::mutex mutex_;
  Counts counts_;
  // The named changes sent and not answered yet, by number (the order they were sent in).
  std::map<std::size_t, std::string> in_flight_;
  std::vector<std::string> failed_;
  std::size_t next_change_ = 0;
  // The plan texts given by describe, by number, while the change is in flight.
  std::map<std::size_t, std::string> described_;
  Observer observer_;
  // Keeps the observer's calls one at a time.
  std::mutex observer_mutex_;

  // The text a change is shown by, under `mutex_`.
  std::string take_text(std::size_t change, const std::string& name) {
    auto found = described_.find(change);
    if (found == described_.end()) return name;
    std::string text = std::move(found->second);
    described_.erase(found);
    return text;
  }
  void tell(const std::string& text, Ending ending, const std::string& reason) {
    if (!observer_) return;
    std::lock_guard lock(observer_mutex_);
    observer_(text, ending, reason);
  }
};

}  // namespace corbel::core::connectors
