// What the host's refresh exchange decides before and without an answer.
// The exchanges with the cloud itself are tested through the harness against
// the fake cloud (ui/shell/api/tokenRefresh.test.ts).
#include "src/lib/refresh_exchange.h"

#include <gtest/gtest.h>

#include "platform/services/credentials/scripted_credential_store.h"
#include "src/lib/keyring_commands.h"

namespace corvalinde {
namespace {

const CredentialKey kEntry{kRefreshTokenService, kRefreshTokenUser};
// No test here gets as far as connecting: each call ends at the arguments, the store, the stop
// check or the URL check, so nothing has to listen at this address.
constexpr const char* kUrl = "http://127.0.0.1:9/api/auth/refresh";

Call Exchange(json args) {
  Call call;
  call.command = "keyring_exchange_refresh";
  call.args = std::move(args);
  return call;
}

// "ok <json>" or "error <text>".
std::string Exchanged(CredentialStore& store, json args, bool url_allowed = true, std::stop_token stop = {}) {
  // Gives the same verdict for whatever URL is asked; false makes the transfer fail with the scope
  // text, a failure that needs no network.
  http::UrlCheck allowed = [url_allowed](const std::string&) { return url_allowed; };
  Reply reply = KeyringExchangeRefresh(store, allowed, Exchange(std::move(args)), stop);
  return (reply.ok() ? "ok " : "error ") + reply.body;
}

// Reads the entry itself rather than CurrentRefreshToken, so a rotated token held only in memory
// would not show here.
std::optional<std::string> Stored(CredentialStore& store) { return *store.Get(kEntry); }

TEST(RefreshExchangeTest, RefusesBadArgumentsBeforeTouchingTheStore) {
  ScriptedCredentialStore store;
  ASSERT_TRUE(store.Set(kEntry, "rt-1").ok());
  // One fault per case: url missing, deviceLabel missing, deviceLabel not text, connectTimeout 0
  // (below the minimum of 1), dropRefusedToken not a bool.
  for (const json& args : {json{{"deviceLabel", "PC a"}}, json{{"url", kUrl}}, json{{"url", kUrl}, {"deviceLabel", 3}},
                           json{{"url", kUrl}, {"deviceLabel", "PC a"}, {"connectTimeout", 0}},
                           json{{"url", kUrl}, {"deviceLabel", "PC a"}, {"dropRefusedToken", "yes"}}}) {
    EXPECT_EQ(Exchanged(store, args).rfind("error invalid args `", 0), 0u) << args.dump();
  }
  EXPECT_EQ(Stored(store), "rt-1");
}

TEST(RefreshExchangeTest, SendsNothingWithoutAStoredToken) {
  ScriptedCredentialStore store;
  bool asked = false;
  // The assignment also yields true, so the check records that it was asked and allows the URL.
  http::UrlCheck allowed = [&asked](const std::string&) { return asked = true; };
  Reply reply = KeyringExchangeRefresh(store, allowed, Exchange({{"url", kUrl}, {"deviceLabel", "PC a"}}), {});
  EXPECT_EQ(reply.body, "null");
  EXPECT_FALSE(asked);
}

TEST(RefreshExchangeTest, AStoreFailureIsTheKeyringsText) {
  ScriptedCredentialStore store;
  store.FailNext("get", "locked");
  EXPECT_EQ(Exchanged(store, {{"url", kUrl}, {"deviceLabel", "PC a"}}), "error keyring read failed: locked");
}

TEST(RefreshExchangeTest, AnUnreachableCloudDropsTheTokenOnlyWhenAsked) {
  ScriptedCredentialStore store;
  ASSERT_TRUE(store.Set(kEntry, "rt-1").ok());
  const json args = {{"url", kUrl}, {"deviceLabel", "PC a"}};
  // The scope refusal stands for any failed transfer: both reach the same branch, where
  // dropRefusedToken, false when absent, keeps the token.
  EXPECT_EQ(Exchanged(store, args, /*url_allowed=*/false), std::string("error url not allowed on the configured scope: ") + kUrl);
  EXPECT_EQ(Stored(store), "rt-1") << "a plain refresh never deletes";

  json dropping = args;
  dropping["dropRefusedToken"] = true;
  std::stop_source exiting;
  exiting.request_stop();
  // The stop is seen before the token is read, so neither the transfer nor the deletion is
  // reached.
  EXPECT_EQ(Exchanged(store, dropping, true, exiting.get_token()), "error request cancelled");
  EXPECT_EQ(Stored(store), "rt-1") << "an exchange ended by the exit proves nothing";

  // The live token is still the "rt-1" that was to be sent, so it is deleted; a successful
  // deletion leaves the transfer's own error as the answer.
  EXPECT_EQ(Exchanged(store, dropping, /*url_allowed=*/false), std::string("error url not allowed on the configured scope: ") + kUrl);
  EXPECT_EQ(Stored(store), std::nullopt);
}

}  // namespace
}  // namespace corvalinde
