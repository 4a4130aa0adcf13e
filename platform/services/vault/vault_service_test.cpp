/*
 * Drives VaultService directly, with Call objects built by hand and no dispatcher, and compares
 * whole answers as text. Each test gets a scratch folder holding the vault file's folder and the
 * salt's folder. Replacing service_ with a new object stands for a new run of the program: the
 * opened vault in memory is gone and just the files on disk carry over. The tests follow a record
 * through such runs, count key derivations, and check how refused paths and malformed arguments
 * are answered.
 */
#include "platform/services/vault/vault_service.h"

#include <gtest/gtest.h>

namespace corvalinde {
namespace {

namespace fs = std::filesystem;

class VaultServiceTest : public ::testing::Test {
 protected:
  // mkdtemp rewrites the XXXXXX in place, so it needs the mutable buffer of tmpl, and dir_ may be
  // set only after it has run.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "cv-vsvc-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // The suffix is joined as text, not with the path operator, so the name becomes
    // "fr.corvalinde.desktopvault.hold" in data rather than a file inside a folder called
    // "fr.corvalinde.desktop".
    vault_file_ = (dir_ / "data" / "fr.corvalinde.desktop").string() + "vault.hold";
    fs::create_directories(dir_ / "data");
    service_ = std::make_unique<VaultService>(vault_file_, dir_ / "state" / "fr.corvalinde.desktop");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Sets just the command and its arguments; the error texts of argument checks quote the command,
  // so it must carry the full "plugin:vault|" prefix.
  static Call C(const std::string& op, json args) {
    Call c;
    c.command = std::string("plugin:vault|") + op;
    c.args = std::move(args);
    return c;
  }
  // "ok <json>" or "error <text>", to compare whole answers.
  static std::string Show(const Reply& r) { return (r.ok() ? "ok " : "error ") + r.body; }

  std::string Init(const std::string& password) {
    return Show(service_->Initialize(C("initialize", {{"snapshotPath", vault_file_}, {"password", password}})));
  }

  fs::path dir_;
  std::string vault_file_;
  std::unique_ptr<VaultService> service_;
};

TEST_F(VaultServiceTest, OlderVaultMigrationFlow) {
  // What the page does to read, move and remove the older refresh token.
  const json rec = {{"client", "corvalinde_auth"}, {"key", "cv_refresh_token"}};
  EXPECT_EQ(Show(service_->GetStoreRecord(C("get_store_record", rec))),
            "error vault not initialized: " + vault_file_);
  EXPECT_EQ(Init("p4ss-phrase-of-26-characters"), "ok null");
  // The salt is created by initialize even though no vault file exists yet and none is written.
  EXPECT_TRUE(fs::exists(dir_ / "state" / "fr.corvalinde.desktop" / "salt.txt"));
  EXPECT_EQ(Show(service_->LoadClient(C("load_client", {{"client", "corvalinde_auth"}}))),
            "error client not found: corvalinde_auth");
  EXPECT_EQ(Show(service_->CreateClient(C("create_client", {{"client", "corvalinde_auth"}}))), "ok null");
  EXPECT_EQ(Show(service_->GetStoreRecord(C("get_store_record", rec))), "ok null");
  json with_value = rec;
  with_value["value"] = {116, 111, 107};  // "tok"
  EXPECT_EQ(Show(service_->SaveStoreRecord(C("save_store_record", with_value))), "ok null");
  EXPECT_EQ(Show(service_->Save(C("save", {{"snapshotPath", vault_file_}}))), "ok null");
  EXPECT_TRUE(fs::exists(vault_file_));

  // A new run: a fresh service opens the file written above.
  service_ = std::make_unique<VaultService>(vault_file_, dir_ / "state" / "fr.corvalinde.desktop");
  // A refused pass phrase leaves the service unopened but usable, so the right one succeeds on the
  // next call.
  EXPECT_NE(Init("another pass phrase").find("error the pass phrase does not open the vault"),
            std::string::npos);
  EXPECT_EQ(Init("p4ss-phrase-of-26-characters"), "ok null");
  // With the vault already open, another phrase is refused and the open vault stays in place:
  // load_client and get_store_record below still reach it.
  EXPECT_NE(Init("a second opening with another phrase").find("error the pass phrase"), std::string::npos);
  EXPECT_EQ(Show(service_->LoadClient(C("load_client", {{"snapshotPath", vault_file_}, {"client", "corvalinde_auth"}}))),
            "ok null");
  EXPECT_EQ(Show(service_->GetStoreRecord(C("get_store_record", rec))), "ok [116,111,107]");
  EXPECT_EQ(Show(service_->RemoveStoreRecord(C("remove_store_record", rec))), "ok null");
  // Removing the same record twice gives null both times.
  EXPECT_EQ(Show(service_->RemoveStoreRecord(C("remove_store_record", rec))), "ok null");
  // No snapshotPath here: the save goes to the default file, which the next service then reads.
  EXPECT_EQ(Show(service_->Save(C("save", json::object()))), "ok null");

  service_ = std::make_unique<VaultService>(vault_file_, dir_ / "state" / "fr.corvalinde.desktop");
  EXPECT_EQ(Init("p4ss-phrase-of-26-characters"), "ok null");
  EXPECT_EQ(Show(service_->GetStoreRecord(C("get_store_record", rec))), "ok null");
}

// The derivation count is a running total, so the test works with differences from `before`. Four
// initialize calls lead to a total of 2: the three on the missing file cost nothing, the save
// costs one, and opening the saved file costs one.
TEST_F(VaultServiceTest, AStartWithoutAnOlderVaultDerivesNoKey) {
  // The page's look for an older token when no vault file exists.
  const uint64_t before = vault::KeyDerivationCount();
  EXPECT_EQ(Init("p4ss-phrase-of-26-characters"), "ok null");
  EXPECT_EQ(Show(service_->LoadClient(C("load_client", {{"client", "corvalinde_auth"}}))),
            "error client not found: corvalinde_auth");
  EXPECT_EQ(Show(service_->CreateClient(C("create_client", {{"client", "corvalinde_auth"}}))), "ok null");
  EXPECT_EQ(Show(service_->GetStoreRecord(C("get_store_record", {{"client", "corvalinde_auth"}, {"key", "cv_refresh_token"}}))),
            "ok null");
  // The vault opened from a missing file still remembers which phrase it was started with, and
  // comparing against it needs no derivation.
  EXPECT_NE(Init("another pass phrase").find("error the pass phrase does not open the vault"), std::string::npos);
  EXPECT_EQ(Init("p4ss-phrase-of-26-characters"), "ok null");
  EXPECT_EQ(vault::KeyDerivationCount() - before, 0u);
  EXPECT_FALSE(fs::exists(vault_file_));

  // Opening an existing file does derive it.
  EXPECT_EQ(Show(service_->Save(C("save", json::object()))), "ok null");
  service_ = std::make_unique<VaultService>(vault_file_, dir_ / "state" / "fr.corvalinde.desktop");
  EXPECT_EQ(Init("p4ss-phrase-of-26-characters"), "ok null");
  EXPECT_EQ(vault::KeyDerivationCount() - before, 2u);
}

TEST_F(VaultServiceTest, RefusesOtherFilesAndBadArguments) {
  const std::string other = (dir_ / "data" / "other.hold").string();
  // Resolves to elsewhere.hold directly under dir_: "x/.." cancels out and the second ".." leaves
  // data. The answer quotes the path as it was given, not the resolved form.
  const std::string sneaky = (dir_ / "data" / "x" / ".." / "..").string() + "/elsewhere.hold";
  EXPECT_EQ(Show(service_->Initialize(C("initialize", {{"snapshotPath", other}, {"password", "p"}}))),
            "error forbidden path: " + other);
  EXPECT_EQ(Show(service_->Initialize(C("initialize", {{"snapshotPath", sneaky}, {"password", "p"}}))),
            "error forbidden path: " + sneaky);
  EXPECT_EQ(Show(service_->Initialize(C("initialize", {{"snapshotPath", vault_file_}}))),
            "error invalid args `password` for command `plugin:vault|initialize`: missing required key");
  // The vault must be open from here on, or the calls below would fail with "vault not
  // initialized" and not reach the argument checks under test.
  ASSERT_EQ(Init("p"), "ok null");
  ASSERT_EQ(Show(service_->CreateClient(C("create_client", {{"client", "c"}}))), "ok null");
  // One case for each way to be wrong: a string, a number above 255, a number below 0, a list with
  // a non-number, and a number in place of a list.
  const json bad_values[] = {"text", json::array({256}), json::array({-1}), json::array({"a"}), 3};
  for (const auto& v : bad_values) {
    EXPECT_EQ(Show(service_->SaveStoreRecord(C("save_store_record", {{"client", "c"}, {"key", "k"}, {"value", v}}))),
              "error invalid args `value` for command `plugin:vault|save_store_record`: expected a list of bytes")
        << v.dump();
  }
  EXPECT_EQ(Show(service_->GetStoreRecord(C("get_store_record", {{"client", "c"}, {"key", 1}}))),
            "error invalid args `key` for command `plugin:vault|get_store_record`: expected a string");
  // Raw bytes after the JSON stand for the value.
  Call raw = C("save_store_record", {{"client", "c"}, {"key", "k"}});
  // The length 2 is given because the data starts with a zero byte; built from the literal alone
  // the string would be empty. The 0xff must come back as 255, not as -1.
  raw.bytes = std::string("\x00\xff", 2);
  EXPECT_EQ(Show(service_->SaveStoreRecord(raw)), "ok null");
  EXPECT_EQ(Show(service_->GetStoreRecord(C("get_store_record", {{"client", "c"}, {"key", "k"}}))), "ok [0,255]");
}

}  // namespace
}  // namespace corvalinde
