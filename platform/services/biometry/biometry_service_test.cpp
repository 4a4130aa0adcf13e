/*
 * Drives the biometry service directly, with the consent and the credential store replaced by
 * scripted doubles. A test builds a Call, hands it to a service method, flattens the Reply into
 * one string and compares that string. Between calls the tests change what the doubles answer
 * through harness controls, which go through a dispatcher and reach the same shared objects that
 * the service holds. The polkit test at the end stands apart: it uses the real consent class and
 * checks only the case where its action is not installed.
 */
#include "platform/services/biometry/biometry_service.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/bridge/dispatcher.h"
#include "platform/services/biometry/polkit_consent.h"
#include "platform/services/biometry/scripted_consent.h"
#include "platform/services/credentials/scripted_credential_store.h"

namespace corvalinde {
namespace {

// The success prefix "ok " is three characters long, which is what lets a test cut it off with
// substr(3) and parse the rest as JSON.
std::string Show(const Reply& r) { return (r.ok() ? "ok " : "error ") + r.body; }

Call C(const std::string& op, json args = json::object()) {
  Call c;
  c.command = "plugin:biometry|" + op;
  c.args = std::move(args);
  return c;
}

class BiometryServiceTest : public ::testing::Test {
 protected:
  // The service gets the same two shared pointers that the controls capture, so a script set
  // through Control() takes effect on the next service call.
  BiometryServiceTest()
      : dispatcher_(nullptr), consent_(std::make_shared<ScriptedConsent>()),
        store_(std::make_shared<ScriptedCredentialStore>()), service_(consent_, store_) {
    ScriptedConsent::AddHarnessControls(dispatcher_, consent_);
    ScriptedCredentialStore::AddHarnessControls(dispatcher_, store_);
  }
  // The callback writes into a local, so this works only because the control replies before
  // HandleHarnessControl returns; a later reply would leave the answer empty and refer to a dead
  // variable.
  std::string Control(const std::string& name, json args = json::object()) {
    Call c;
    c.args = std::move(args);
    std::string answer;
    dispatcher_.HandleHarnessControl(name, std::move(c), [&](Reply r) { answer = Show(r); });
    return answer;
  }

  const json login_ = {{"domain", "fr.corvalinde.desktop"}, {"name", "saved-login-v1"}};
  const std::string saved_ = R"({"email":"a@b.fr","password":"pw"})";
  // Members are built in the order of declaration: service_ must stay below consent_ and store_,
  // since its initializer reads both.
  Dispatcher dispatcher_;
  std::shared_ptr<ScriptedConsent> consent_;
  std::shared_ptr<ScriptedCredentialStore> store_;
  BiometryService service_;
};

TEST_F(BiometryServiceTest, StatusFollowsConsentAvailability) {
  // No script has run yet, so this sees the start state. Being unavailable is still a successful
  // reply: the reason travels inside the JSON body and not as an error.
  const std::string unavailable = Show(service_.ReadStatus(C("status")));
  EXPECT_EQ(json::parse(unavailable.substr(3)),
            json({{"isAvailable", false},
                  {"error", std::string(kNotAvailableText) + " (scripted: unavailable)"},
                  {"errorCode", "biometryNotAvailable"}}));
  EXPECT_EQ(Control("biometry.script", {{"available", true}}), "ok null");
  EXPECT_EQ(Show(service_.ReadStatus(C("status"))), R"(ok {"isAvailable":true})");
  EXPECT_EQ(Control("harness.reset"), "ok null");
  // Matching just the start of the reply is enough to show that the reset undid the script that
  // made consent available.
  EXPECT_EQ(Show(service_.ReadStatus(C("status"))).rfind(R"(ok {"error")", 0), 0u);
  EXPECT_EQ(Control("biometry.script", {{"answer", "maybe"}}),
            "error `answer` must be allow, cancel or deny");
}

TEST_F(BiometryServiceTest, SavedLoginLifecycle) {
  Control("biometry.script", {{"available", true}, {"answer", "allow"}});
  json unlock = login_;
  unlock["reason"] = "Déverrouillez vos identifiants Corvalinde avec Windows Hello";
  unlock["cancelTitle"] = "Annuler";

  EXPECT_EQ(Show(service_.HasData(C("has_data", login_))), "ok false");
  // Consent would be granted here, yet the reply is the no-data error and no prompt is recorded:
  // the missing entry is noticed before the person is asked.
  EXPECT_EQ(Show(service_.GetData(C("get_data", unlock))), std::string("error ") + kNoDataText);
  EXPECT_EQ(Control("biometry.prompts"), "ok []") << "nothing stored: nobody is asked";

  json set = login_;
  set["data"] = saved_;
  EXPECT_EQ(Show(service_.SetData(C("set_data", set))), "ok null");
  EXPECT_EQ(Show(service_.HasData(C("has_data", login_))), "ok true");
  // Reads the store behind the service to pin the key layout: the domain plus ".biometry" is the
  // service, the name is the user. Changing that layout would orphan logins already saved.
  EXPECT_EQ(Control("credentials.get", {{"service", "fr.corvalinde.desktop.biometry"}, {"user", "saved-login-v1"}}),
            "ok " + json(saved_).dump());
  EXPECT_EQ(Show(service_.GetData(C("get_data", unlock))),
            "ok " + json({{"domain", "fr.corvalinde.desktop"}, {"name", "saved-login-v1"}, {"data", saved_}}).dump());
  // Exactly one prompt is expected, from the successful GetData; HasData, SetData and the GetData
  // without an entry asked nobody.
  EXPECT_EQ(Control("biometry.prompts"),
            "ok " + json::array({{{"reason", unlock["reason"]}, {"cancelTitle", "Annuler"}}}).dump());

  // Only the answer is scripted, so availability stays true from the first script.
  Control("biometry.script", {{"answer", "cancel"}});
  EXPECT_EQ(Show(service_.GetData(C("get_data", unlock))), std::string("error ") + kCancelledText);
  EXPECT_EQ(Show(service_.Authenticate(C("authenticate", unlock))), std::string("error ") + kCancelledText);
  Control("biometry.script", {{"answer", "deny"}});
  EXPECT_EQ(Show(service_.GetData(C("get_data", unlock))),
            std::string("error ") + kDeniedText + " (scripted: denied)");
  // The scripted answer is still "deny", but unavailability is tested first and wins. The reply is
  // matched by its start because a detail text may follow.
  Control("biometry.script", {{"available", false}});
  EXPECT_EQ(Show(service_.GetData(C("get_data", unlock))).rfind(std::string("error ") + kNotAvailableText, 0), 0u);

  // Another domain is a separate entry; removing twice succeeds.
  json other = {{"domain", "fr.example.other"}, {"name", "saved-login-v1"}};
  EXPECT_EQ(Show(service_.HasData(C("has_data", other))), "ok false");
  EXPECT_EQ(Show(service_.RemoveData(C("remove_data", login_))), "ok null");
  EXPECT_EQ(Show(service_.RemoveData(C("remove_data", login_))), "ok null");
  EXPECT_EQ(Show(service_.HasData(C("has_data", login_))), "ok false");
}

TEST_F(BiometryServiceTest, ArgumentAndStoreErrors) {
  // A missing `domain` and an empty one are both refused, before the store is reached.
  EXPECT_EQ(Show(service_.HasData(C("has_data", {{"name", "n"}}))).rfind("error invalid args `domain`", 0), 0u);
  EXPECT_EQ(Show(service_.HasData(C("has_data", {{"domain", ""}, {"name", "n"}}))),
            "error invalid args `domain` for command `plugin:biometry|has_data`: must not be empty");
  EXPECT_EQ(Show(service_.SetData(C("set_data", login_))).rfind("error invalid args `data`", 0), 0u);
  Control("credentials.fail_next", {{"operation", "connect"}, {"error", "no session bus"}});
  EXPECT_EQ(Show(service_.HasData(C("has_data", login_))), "error no session bus");
  // The queued connect failure was used up by the HasData above, so SetData gets past connecting
  // and fails on the write itself.
  Control("credentials.fail_next", {{"operation", "set"}, {"error", "keyring locked"}});
  json set = login_;
  set["data"] = saved_;
  EXPECT_EQ(Show(service_.SetData(C("set_data", set))), "error keyring locked");
}

TEST(PolkitConsentTest, ReportsUnavailableWithoutTheInstalledAction) {
  // Where the policy file exists, the result would depend on the machine's bus and agent, so
  // nothing can be asserted.
  if (std::filesystem::exists("/usr/share/polkit-1/actions/fr.corvalinde.desktop.policy")) {
    GTEST_SKIP() << "the consent action is installed; availability depends on the session";
  }
  PolkitConsent consent;
  ConsentResult check = consent.Check();
  EXPECT_EQ(check.answer, ConsentAnswer::kUnavailable);
  // Whether the bus, the authority or the action is what is missing, a reason has to be given.
  EXPECT_FALSE(check.detail.empty());
  EXPECT_EQ(consent.Ask("r", "Annuler").answer, ConsentAnswer::kUnavailable) << "must not prompt";
}

}  // namespace
}  // namespace corvalinde
