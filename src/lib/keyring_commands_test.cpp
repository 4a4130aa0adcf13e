#include "src/lib/keyring_commands.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

#include <chrono>

#include "platform/bridge/dispatcher.h"
#include "platform/services/credentials/scripted_credential_store.h"
#include "platform/services/host_environment.h"
#include "platform/services/credentials/secret_service_store.h"

namespace corvalinde {
namespace {

Call C(const std::string& command, json args = json::object()) {
  Call c;
  c.command = command;
  c.args = std::move(args);
  return c;
}

// "ok <json>" or "error <text>".
std::string Show(const Reply& r) { return (r.ok() ? "ok " : "error ") + r.body; }

std::string Get(CredentialStore& s) { return Show(KeyringGetRefresh(s, C("keyring_get_refresh"))); }
std::string Set(CredentialStore& s, json value) {
  return Show(KeyringSetRefresh(s, C("keyring_set_refresh", {{"value", std::move(value)}})));
}
std::string Delete(CredentialStore& s) { return Show(KeyringDeleteRefresh(s, C("keyring_delete_refresh"))); }

// A token of `units` UTF-16 code units made of characters outside the basic
// plane (two units, four UTF-8 bytes each) and one plain letter when odd.
std::string TokenOfUnits(size_t units) {
  std::string t;
  for (size_t i = 0; i + 2 <= units; i += 2) t += "\xF0\x9F\x94\x91";  // U+1F511
  if (units % 2 == 1) t += "k";
  return t;
}

// The behaviour both stores must show; `store` starts without an entry.
void ExpectRefreshTokenContract(CredentialStore& store) {
  EXPECT_EQ(Delete(store), "ok null") << "deleting a missing entry succeeds";
  EXPECT_EQ(Get(store), "ok null");
  EXPECT_EQ(Set(store, "rt-1.secret"), "ok null");
  EXPECT_EQ(Get(store), "ok \"rt-1.secret\"");
  EXPECT_EQ(Set(store, "rt-2 \xC3\xA9t\xC3\xA9"), "ok null") << "replacing the secret";
  EXPECT_EQ(Get(store), "ok \"rt-2 \xC3\xA9t\xC3\xA9\"");
  EXPECT_EQ(Delete(store), "ok null");
  EXPECT_EQ(Get(store), "ok null");
  EXPECT_EQ(Delete(store), "ok null");

  // The limit counts UTF-16 code units, not bytes.
  EXPECT_EQ(Set(store, TokenOfUnits(kMaxRefreshTokenUtf16Units)), "ok null");
  EXPECT_EQ(Get(store), "ok " + json(TokenOfUnits(kMaxRefreshTokenUtf16Units)).dump());
  EXPECT_EQ(Set(store, std::string(1280, 'a')), "ok null");
  for (const std::string& too_long : {std::string(1281, 'a'), TokenOfUnits(1281)}) {
    std::string answer = Set(store, too_long);
    EXPECT_EQ(answer.rfind("error keyring write failed: ", 0), 0u) << answer;
    EXPECT_EQ(answer.find("aaaa"), std::string::npos) << "the token leaked into the error";
  }
  EXPECT_EQ(Get(store), "ok \"" + std::string(1280, 'a') + "\"") << "a refused write keeps the old token";

  // Argument errors come before the store is touched.
  for (const json& bad : {json(42), json(nullptr), json::array({"x"})}) {
    std::string answer = Set(store, bad);
    EXPECT_EQ(answer.rfind("error invalid args `value` for command `keyring_set_refresh`", 0), 0u) << answer;
  }
  EXPECT_EQ(Show(KeyringSetRefresh(store, C("keyring_set_refresh"))).rfind("error invalid args `value`", 0), 0u);
  EXPECT_EQ(Get(store), "ok \"" + std::string(1280, 'a') + "\"");
  EXPECT_EQ(Delete(store), "ok null");
}

std::optional<std::string> Raw(CredentialStore& store) {
  return *store.Get(CredentialKey{kRefreshTokenService, kRefreshTokenUser});
}

// Compare and set after an exchange, under the entry's lock as the exchange holds it.
std::string Keep(CredentialStore& store, const std::string& exchanged, const std::string& rotated) {
  std::lock_guard<std::mutex> lock(RefreshTokenMutex());
  auto kept = KeepRotatedRefreshToken(store, exchanged, rotated);
  return kept.ok() ? (*kept ? "kept" : "dropped") : "error " + kept.error();
}

TEST(KeyringCommandsTest, ARotatedTokenReplacesOnlyTheTokenItWasExchangedFor) {
  ScriptedCredentialStore store;
  ASSERT_EQ(Set(store, "rt-a1"), "ok null");
  EXPECT_EQ(Keep(store, "rt-a1", "rt-a2"), "kept");
  EXPECT_EQ(Get(store), "ok \"rt-a2\"");

  // Another account signed in while the answer was on its way.
  ASSERT_EQ(Set(store, "rt-b1"), "ok null");
  EXPECT_EQ(Keep(store, "rt-a2", "rt-a3"), "dropped");
  EXPECT_EQ(Get(store), "ok \"rt-b1\"");

  // Signed out meanwhile: the ended session does not come back.
  ASSERT_EQ(Delete(store), "ok null");
  EXPECT_EQ(Keep(store, "rt-b1", "rt-b2"), "dropped");
  EXPECT_EQ(Get(store), "ok null");
}

TEST(KeyringCommandsTest, ARotatedTokenTheStoreRefusesStaysLiveUntilWritten) {
  ScriptedCredentialStore store;
  ASSERT_EQ(Set(store, "rt-1"), "ok null");
  store.FailNext("set", "locked");
  EXPECT_EQ(Keep(store, "rt-1", "rt-2"), "kept");
  EXPECT_EQ(Raw(store), "rt-1") << "the store refused the write";

  // Still refused: the live token is answered all the same.
  store.FailNext("set", "locked");
  EXPECT_EQ(Get(store), "ok \"rt-2\"");
  EXPECT_EQ(Raw(store), "rt-1");

  // The next exchange sends the live token, and its answer is stored once
  // the store takes writes again.
  EXPECT_EQ(Keep(store, "rt-2", "rt-3"), "kept");
  EXPECT_EQ(Raw(store), "rt-3");
  EXPECT_EQ(Get(store), "ok \"rt-3\"");

  // A sign-out forgets an unwritten token too.
  store.FailNext("set", "locked");
  EXPECT_EQ(Keep(store, "rt-3", "rt-4"), "kept");
  ASSERT_EQ(Delete(store), "ok null");
  EXPECT_EQ(Get(store), "ok null");
}

TEST(KeyringCommandsTest, ScriptedStoreFollowsTheContract) {
  ScriptedCredentialStore store;
  ExpectRefreshTokenContract(store);
}

TEST(KeyringCommandsTest, StoreFailuresCarryTheirPrefix) {
  ScriptedCredentialStore store;
  struct Case {
    const char* operation;
    std::function<std::string()> call;
    const char* expected;
  };
  const Case cases[] = {
      {"connect", [&] { return Get(store); }, "error keyring init failed: no bus"},
      {"connect", [&] { return Set(store, "t"); }, "error keyring init failed: no bus"},
      {"connect", [&] { return Delete(store); }, "error keyring init failed: no bus"},
      {"get", [&] { return Get(store); }, "error keyring read failed: no bus"},
      {"set", [&] { return Set(store, "t"); }, "error keyring write failed: no bus"},
      {"delete", [&] { return Delete(store); }, "error keyring delete failed: no bus"},
  };
  for (const auto& c : cases) {
    store.FailNext(c.operation, "no bus");
    EXPECT_EQ(c.call(), c.expected) << c.operation;
  }
  EXPECT_EQ(Get(store), "ok null") << "each failure is used once";
}

TEST(KeyringCommandsTest, AStoredSecretThatIsNotTextIsRefusedNotAltered) {
  ScriptedCredentialStore store;
  ASSERT_TRUE(store.Set({kRefreshTokenService, kRefreshTokenUser}, std::string("rt-\xff\xfe", 5)).ok());
  EXPECT_EQ(Get(store), "error keyring read failed: the stored secret is not UTF-8 text");
}

TEST(KeyringCommandsTest, HarnessWiringUsesTheScriptedStore) {
  Dispatcher dispatcher{nullptr};
  HostEnvironment env;
  env.harness = true;
  RegisterKeyringCommands(dispatcher, CreateCredentialStore(dispatcher, env));
  auto run = [&](const std::string& name, json args, bool control) {
    Call c;
    c.command = name;
    c.args = std::move(args);
    auto answer = std::make_shared<std::promise<std::string>>();
    auto respond = [answer](Reply r) { answer->set_value((r.ok() ? "ok " : "error ") + r.body); };
    if (control) dispatcher.HandleHarnessControl(name, std::move(c), respond);
    else dispatcher.Handle(std::move(c), respond);  // the commands run on a worker
    return answer->get_future().get();
  };
  const json entry = {{"service", "fr.corvalinde.desktop.auth"}, {"user", "refresh_token"}};
  json seeded = entry;
  seeded["value"] = "rt-seeded";
  EXPECT_EQ(run("credentials.set", seeded, true), "ok null");
  EXPECT_EQ(run("keyring_get_refresh", json::object(), false), "ok \"rt-seeded\"");
  EXPECT_EQ(run("keyring_set_refresh", {{"value", "rt-new"}}, false), "ok null");
  EXPECT_EQ(run("credentials.get", entry, true), "ok \"rt-new\"");
  EXPECT_EQ(run("credentials.fail_next", {{"operation", "delete"}, {"error", "locked"}}, true), "ok null");
  EXPECT_EQ(run("keyring_delete_refresh", json::object(), false), "error keyring delete failed: locked");
  EXPECT_EQ(run("harness.reset", json::object(), true), "ok null");
  EXPECT_EQ(run("credentials.get", entry, true), "ok null");
  EXPECT_EQ(run("Keyring_get_refresh", json::object(), false).rfind("error ", 0), 0u);
}

// True when org.freedesktop.secrets has an owner on the session bus.
bool SecretServiceOnBus() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      2000, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

class SecretServiceKeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SecretServiceOnBus()) {
      GTEST_SKIP() << "no Secret Service on the session bus (run under tests/secret-service.sh)";
    }
  }
};

// One test: the entry is shared by every process on the bus, and ctest runs
// test cases in parallel processes.
TEST_F(SecretServiceKeyringTest, RealStoreFollowsTheContractWithoutLoggingTokens) {
  SecretServiceStore store(std::chrono::milliseconds(10000));
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  ExpectRefreshTokenContract(store);
  std::string logged = testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
  for (const char* token : {"rt-1.secret", "rt-2", "aaaa", "\xF0\x9F\x94\x91"}) {
    EXPECT_EQ(logged.find(token), std::string::npos) << "token in the output: " << logged;
  }

  // Another store (another run of the program) reads the same entry.
  ASSERT_EQ(Set(store, "rt-visible"), "ok null");
  SecretServiceStore again(std::chrono::milliseconds(10000));
  EXPECT_EQ(Get(again), "ok \"rt-visible\"");
  EXPECT_EQ(Delete(again), "ok null");
  EXPECT_EQ(Get(store), "ok null");
}

// Puts a Secret Service that never answers (an unlock prompt nobody sees)
// on the session bus and points libsecret at it: a connection of our own
// owns a name and drops every method call it receives, no answer, no error.
// For a fresh process only (libsecret keeps one service object per
// process): ends the process with 3 or 4 when the bus refuses.
void UseSilentSecretService() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  GDBusConnection* silent = g_dbus_connection_new_for_address_sync(
      address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (silent == nullptr) _exit(3);
  g_dbus_connection_add_filter(
      silent,
      [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) -> GDBusMessage* {
        if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
          g_object_unref(message);
          return nullptr;
        }
        return message;
      },
      nullptr, nullptr);
  const std::string name = "fr.corvalinde.test.Silent" + std::to_string(getpid());
  GVariant* owned = g_dbus_connection_call_sync(
      silent, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, &error);
  if (owned == nullptr) _exit(4);
  g_setenv("SECRET_SERVICE_BUS_NAME", name.c_str(), TRUE);
}

// A silent service must not hold the command past the store's time-out.
TEST_F(SecretServiceKeyringTest, SilentServiceTimesOut) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        UseSilentSecretService();
        const auto start = std::chrono::steady_clock::now();
        SecretServiceStore store(std::chrono::milliseconds(300));
        const std::string answer = Get(store);
        const auto waited = std::chrono::steady_clock::now() - start;
        const bool timed_out = answer.find("failed: timed out after 300 ms") != std::string::npos;
        _exit(timed_out && waited < std::chrono::seconds(3) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The host reaches the store at start while the page may already ask it: a
// call that came while that attempt waited gets its failure when it ends,
// rather than a second full wait.
TEST_F(SecretServiceKeyringTest, CallWaitingOnAFailedConnectionSharesItsFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        UseSilentSecretService();
        constexpr auto kTimeout = std::chrono::milliseconds(600);
        SecretServiceStore store(kTimeout);
        const auto start = std::chrono::steady_clock::now();
        auto first = std::async(std::launch::async, [&] { return store.Connect(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const Status second = store.Connect();
        const auto waited = std::chrono::steady_clock::now() - start;
        const Status first_status = first.get();
        const bool shared = !second.ok() && !first_status.ok() && second.error() == first_status.error() &&
                            second.error().find("timed out after 600 ms") != std::string::npos;
        // One time-out ends both; two in a row would take at least 1.2 s.
        if (!shared) _exit(1);
        _exit(waited < 2 * kTimeout - std::chrono::milliseconds(100) ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

// A later call, made after the failed attempt ended, asks the store again.
TEST_F(SecretServiceKeyringTest, LaterCallTriesAgainAfterAFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        UseSilentSecretService();
        SecretServiceStore store(std::chrono::milliseconds(200));
        if (store.Connect().ok()) _exit(1);
        const auto start = std::chrono::steady_clock::now();
        const Status again = store.Connect();
        const auto waited = std::chrono::steady_clock::now() - start;
        _exit(!again.ok() && waited >= std::chrono::milliseconds(150) ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvalinde
