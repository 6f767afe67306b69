#include "fakes/doc_store_fake.hpp"

#include <httplib.h>

#include <stdexcept>

#include "common/text/ascii.hpp"
#include "fakes/loopback_server.hpp"

namespace corbel::test {

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (text::equals_ignore_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

DocStoreFake::DocStoreFake() : server_(std::make_unique<httplib::Server>()) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(mutex_);
    RecordedRequest record;
    record.method = req.method;
    record.path = req.path;
    for (const auto& [key, value] : req.headers) record.headers.emplace(key, value);
    record.body = req.body;
    requests_.push_back(std::move(record));
    if (delay_.count() > 0) stopping_cv_.wait_for(lock, delay_, [this] { return stopping_; });
    res.status = status_;
    res.set_content("{}", "application/json");
  };
  // One request per connection: a client that keeps connections open (the usage client lives as
  // long as the process) must not hold up the fake's shutdown.
  server_->set_keep_alive_max_count(1);
  const std::string any = ".*";
  server_->Get(any, handler);
  server_->Post(any, handler);
  server_->Put(any, handler);
  server_->Patch(any, handler);
  server_->Delete(any, handler);

  port_ = serve_on_loopback(*server_, thread_, "the document store fake");
}

DocStoreFake::~DocStoreFake() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  server_->stop();
  thread_.join();
}

std::string DocStoreFake::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void DocStoreFake::set_status(int status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

void DocStoreFake::set_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

std::vector<RecordedRequest> DocStoreFake::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace corbel::test
