#pragma once
// A loopback fake of the document store that receives usage events. It listens on 127.0.0.1 on a
// free port, records every request and answers each with a chosen status (200 by default).

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace corbel::test {

struct RecordedRequest {
  std::string method;
  std::string path;
  // Header names as received; look-ups through header() ignore case.
  std::multimap<std::string, std::string> headers;
  std::string body;

  std::optional<std::string> header(const std::string& name) const;
};

class DocStoreFake {
 public:
  DocStoreFake();
  ~DocStoreFake();
  DocStoreFake(const DocStoreFake&) = delete;
  DocStoreFake& operator=(const DocStoreFake&) = delete;

  // "http://127.0.0.1:<port>", without a final "/".
  std::string base_url() const;

  // The status of every later answer.
  void set_status(int status);
  // Holds every later answer back this long (ended early when the fake shuts down).
  void set_delay(std::chrono::milliseconds delay);

  std::vector<RecordedRequest> requests() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  int port_ = -1;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  int status_ = 200;
  std::chrono::milliseconds delay_{0};
  std::vector<RecordedRequest> requests_;
};

}  // namespace corbel::test
