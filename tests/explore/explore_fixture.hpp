#pragma once
// A small access graph built by the real graph build from one fake connector "sf", served by a
// running explore server on a free loopback port, and a client that asks it.
//
// Users: alice (in analysts and admins), bob (in admins), carol (in ring_a), dave (in nothing).
// Groups: analysts in admins; ring_a and ring_b in each other.
// Assets: DB > S > {T, V, W} (DATABASE, SCHEMA, TABLE, VIEW, TABLE); lineage T -> V -> W.
// Tags: pii (passes lineage) on T; internal (passes the hierarchy, "company only") on DB and
// removed from W. Policy read_t governs T, granted to analysts.
// Permissions: alice SELECT Allow and INSERT Deny on T; bob SELECT Allow on V; carol SELECT Deny
// on T; dave SELECT of the mode "maybe" on W.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/uuid/uuid_io.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "core/graph/build_fixtures.hpp"
#include "explore/api/app.hpp"
#include "explore/server/server.hpp"

namespace corbel::explore::testing {

using namespace core::model;
using namespace core::graph;
using namespace core::graph::fixtures;

inline ConnectorData explore_data() {
  ConnectorData data = connector_data("acct");
  data.users = {raw_user("alice", {}, {"analysts", "admins"}), raw_user("bob", {}, {"admins"}),
                raw_user("carol", {}, {"ring_a"}), raw_user("dave")};
  data.groups = {
      RawGroup{.name = "analysts",
               .member_of = {"admins"},
               .includes_users = {"alice"},
               .granted_by = {"read_t"}},
      RawGroup{
          .name = "admins", .includes_users = {"alice", "bob"}, .includes_groups = {"analysts"}},
      RawGroup{.name = "ring_a",
               .member_of = {"ring_b"},
               .includes_users = {"carol"},
               .includes_groups = {"ring_b"}},
      RawGroup{.name = "ring_b", .member_of = {"ring_a"}, .includes_groups = {"ring_a"}}};
  const auto loc = [](std::vector<std::string> path, const std::string& type) {
    return cual_value("acct", path, type);
  };
  RawAsset db = raw_asset("acct", {"DB"}, "DATABASE");
  db.parent_of = {loc({"DB", "S"}, "SCHEMA")};
  RawAsset schema = raw_asset("acct", {"DB", "S"}, "SCHEMA");
  schema.child_of = {loc({"DB"}, "DATABASE")};
  schema.parent_of = {loc({"DB", "S", "T"}, "TABLE"), loc({"DB", "S", "V"}, "VIEW"),
                      loc({"DB", "S", "W"}, "TABLE")};
  RawAsset t = raw_asset("acct", {"DB", "S", "T"}, "TABLE");
  t.child_of = {loc({"DB", "S"}, "SCHEMA")};
  t.derived_to = {loc({"DB", "S", "V"}, "VIEW")};
  t.governed_by = {"read_t"};
  RawAsset v = raw_asset("acct", {"DB", "S", "V"}, "VIEW");
  v.child_of = {loc({"DB", "S"}, "SCHEMA")};
  v.derived_from = {loc({"DB", "S", "T"}, "TABLE")};
  v.derived_to = {loc({"DB", "S", "W"}, "TABLE")};
  RawAsset w = raw_asset("acct", {"DB", "S", "W"}, "TABLE");
  w.child_of = {loc({"DB", "S"}, "SCHEMA")};
  w.derived_from = {loc({"DB", "S", "V"}, "VIEW")};
  data.assets = {db, schema, t, v, w};
  data.policies = {RawPolicy{.name = "read_t",
                             .privileges = {"SELECT"},
                             .governs_assets = {loc({"DB", "S", "T"}, "TABLE")},
                             .granted_to_groups = {"analysts"}}};
  RawTag pii;
  pii.name = "pii";
  pii.pass_through_lineage = true;
  pii.applied_to = {loc({"DB", "S", "T"}, "TABLE")};
  RawTag internal;
  internal.name = "internal";
  internal.description = "company only";
  internal.pass_through_hierarchy = true;
  internal.applied_to = {loc({"DB"}, "DATABASE")};
  internal.removed_from = {loc({"DB", "S", "W"}, "TABLE")};
  data.tags = {pii, internal};
  auto& m = data.effective_permissions;
  m["alice"][Cual(loc({"DB", "S", "T"}, "TABLE"))] = {
      EffectivePermission("SELECT", PermissionMode::allow(), {"read_t"}),
      EffectivePermission("INSERT", PermissionMode::deny(), {"owner says no"})};
  m["bob"][Cual(loc({"DB", "S", "V"}, "VIEW"))] = {
      EffectivePermission("SELECT", PermissionMode::allow(), {"admins"})};
  m["carol"][Cual(loc({"DB", "S", "T"}, "TABLE"))] = {
      EffectivePermission("SELECT", PermissionMode::deny(), {})};
  m["dave"][Cual(loc({"DB", "S", "W"}, "TABLE"))] = {
      EffectivePermission("SELECT", PermissionMode::other_mode("maybe"), {})};
  return data;
}

inline std::string id_of(const NodeName& name) {
  return boost::uuids::to_string(node_id_for(name));
}
inline NodeName sf_asset(std::vector<std::string> path, const std::string& type) {
  return NodeName::asset("sf", AssetType{type}, std::move(path));
}

// A running server and its serving thread; stopped and joined when it goes away.
class RunningServer {
 public:
  explicit RunningServer(std::unique_ptr<ExploreServer> server) : server_(std::move(server)) {
    thread_ = std::thread([this] { server_->serve(); });
  }
  ~RunningServer() {
    server_->stop();
    thread_.join();
  }
  ExploreServer& server() { return *server_; }
  std::uint16_t port() const { return server_->address().port; }

 private:
  std::unique_ptr<ExploreServer> server_;
  std::thread thread_;
};

inline std::unique_ptr<RunningServer> run_on_free_port(GraphHandle graph) {
  auto server = std::make_unique<ExploreServer>(explore_app(std::move(graph)));
  std::string error;
  if (!server->bind(SocketAddress{.ip = "127.0.0.1", .port = 0}, &error)) {
    ADD_FAILURE() << "cannot bind: " << error;
    return nullptr;
  }
  return std::make_unique<RunningServer>(std::move(server));
}

// Sends `request` as it is on a new connection and returns everything the server wrote back
// until it closed the connection, headers included.
inline std::string raw_exchange(std::uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      ::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof(buf), 0)) > 0;)
      out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

class ExploreServerTest : public ProjectFixture {
 protected:
  void SetUp() override {
    graph_ = std::make_shared<const AccessGraph>(build({{explore_data(), "sf"}}));
    running_ = run_on_free_port(graph_);
    ASSERT_NE(running_, nullptr);
  }
  void TearDown() override { running_.reset(); }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", running_->port());
    c.set_connection_timeout(5);
    c.set_read_timeout(30);
    return c;
  }
  httplib::Result get(const std::string& path) const { return client().Get(path); }

  GraphHandle graph_;
  std::unique_ptr<RunningServer> running_;
};

}  // namespace corbel::explore::testing
