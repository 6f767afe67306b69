#pragma once
// Shared set-up of the Snowflake tests: one RSA key pair per test process, credentials that point
// at a fake, and hooks that record pauses instead of sleeping.

#include <chrono>
#include <mutex>
#include <vector>

#include "core/connectors/connector_config.hpp"
#include "fakes/snowflake_fake.hpp"
#include "snowflake/client/rest_client.hpp"
#include "snowflake/connector.hpp"

namespace corbel::snowflake::fixtures {

inline const test::TestRsaKey& test_key() {
  static const test::TestRsaKey key = test::generate_test_rsa_key();
  return key;
}

inline constexpr const char* kAccount = "xy12345.eu-west-1";
inline constexpr const char* kUser = "analyst";
inline constexpr const char* kFingerprint = "SHA256:testfingerprint=";

// Credentials for the fake's endpoint, signed with the test key.
inline core::connectors::CredentialsMap credentials_for(const test::SnowflakeFake& fake) {
  return {{"account", kAccount},
          {"role", "CORBEL_ADMIN"},
          {"user", kUser},
          {"warehouse", "COMPUTE_WH"},
          {"private_key", test_key().private_pem},
          {"public_key_fp", kFingerprint},
          {"url", fake.url()}};
}

inline client::SnowflakeCredentials snowflake_credentials_for(const test::SnowflakeFake& fake) {
  client::SnowflakeCredentials c;
  c.account = kAccount;
  c.role = "CORBEL_ADMIN";
  c.user = kUser;
  c.warehouse = "COMPUTE_WH";
  c.private_key = test_key().private_pem;
  c.public_key_fp = kFingerprint;
  c.url = fake.url();
  return c;
}

// A connector for the fake with the given own configuration keys (besides `type`), saying what
// it does to `sink`.
inline std::unique_ptr<Connector> connector_for(const test::SnowflakeFake& fake,
                                                std::map<std::string, nlohmann::json> own = {},
                                                std::optional<ConnectorClient> client = {},
                                                client::ClientHooks hooks = {},
                                                diagnostics::Sink& sink = diagnostics::silent()) {
  return Connector::create(core::connectors::ConnectorConfig("snowflake", std::move(own)),
                           credentials_for(fake), client, std::nullopt, std::move(hooks), sink);
}

// Pauses are recorded, never slept; the retry jitter is fixed at the middle of its range.
class RecordingHooks {
 public:
  client::ClientHooks hooks() {
    client::ClientHooks h;
    h.sleeper = [this](std::chrono::milliseconds wait) {
      std::lock_guard lock(mutex_);
      waits_.push_back(wait);
    };
    h.random_unit = [] { return 0.5; };
    return h;
  }
  std::vector<std::chrono::milliseconds> waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::milliseconds> waits_;
};

}  // namespace corbel::snowflake::fixtures
