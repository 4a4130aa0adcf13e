/*
 * Runs the opener operations on a real scratch folder tree with a launcher that records instead of
 * launching, then compares reply texts and hand-offs. Run builds a Call with the full command
 * name, which argument errors quote, and passes the fixture's environment and launcher to the
 * operation. Take empties the record as it reads it, so a check sees what happened since the
 * previous Take. The last test leaves the fixture aside and asks the desktop launcher itself.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/bridge/canonical_path.h"
#include "platform/bridge/permissions.h"
#include "platform/services/opener/opener_service.h"
#include "platform/common/scratch_dir.h"

namespace corvalinde::opener_ops {
namespace {

namespace fs = std::filesystem;

class OpenerOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Expected texts below are built from this root and compared letter for letter, so it is
    // canonical from the start.
    root_ = *CanonicalPath(tmp_.path());
    env_.app_data = root_ / "fr.corvalinde.desktop";
    fs::create_directories(env_.app_data / "accounts" / "u1" / "reports");
    fs::create_directories(root_ / "Documents");
    std::ofstream(env_.app_data / "accounts" / "u1" / "reports" / "cr.pdf") << "%PDF";
    // Same name and content as the report inside the application data folder, so that only the
    // location can explain a different answer.
    std::ofstream(root_ / "Documents" / "cr.pdf") << "%PDF";
    capability_ = main_window_capability(env_.app_data);
    // The environment gets the bare pointer; capability_ owns the object and must stay alive as
    // long as operations run on env_.
    env_.capability = capability_.get();
  }
  Reply Run(Reply (*op)(const HostEnvironment&, Launcher&, const Call&), const char* name, json args) {
    Call call;
    call.command = std::string("plugin:opener|") + name;
    call.args = std::move(args);
    return op(env_, launcher_, call);
  }
  ScratchDir tmp_;
  fs::path root_;
  HostEnvironment env_;
  std::unique_ptr<Capability> capability_;
  RecordingLauncher launcher_;
};

TEST_F(OpenerOperationsTest, OpensOnlyWhatTheScopesAllow) {
  const std::string inside = (env_.app_data / "accounts" / "u1" / "reports" / "cr.pdf").string();
  const std::string outside = (root_ / "Documents" / "cr.pdf").string();
  // As text this begins with the application data folder, but with ".." resolved it is
  // root_/Documents/cr.pdf, the same file as `outside`. A plain prefix comparison would let it
  // through.
  const std::string sneaky = (env_.app_data / ".." / "Documents" / "cr.pdf").string();

  EXPECT_EQ(Run(OpenUrl, "open_url", {{"url", "file:///etc/passwd"}}).body, "Not allowed to open url file:///etc/passwd");
  EXPECT_EQ(Run(OpenUrl, "open_url", {{"url", "javascript:alert(1)"}}).body, "Not allowed to open url javascript:alert(1)");
  EXPECT_EQ(Run(OpenPath, "open_path", {{"path", outside}}).body, "Not allowed to open path " + outside);
  EXPECT_EQ(Run(OpenPath, "open_path", {{"path", sneaky}}).body, "Not allowed to open path " + sneaky);
  EXPECT_EQ(Run(OpenPath, "open_path", {{"path", ""}}).body, "Not allowed to open path ");
  EXPECT_EQ(launcher_.Take(), json::array());  // nothing refused was handed over

  EXPECT_TRUE(Run(OpenUrl, "open_url", {{"url", "mailto:a@b.fr?subject=CR"}}).ok());
  EXPECT_TRUE(Run(OpenUrl, "open_url", {{"url", "https://www.corvalinde.fr/legal/suppression-compte"}}).ok());
  EXPECT_TRUE(Run(OpenPath, "open_path", {{"path", inside}}).ok());
  // Showing in the folder has no scope.
  EXPECT_TRUE(Run(RevealItemInDir, "reveal_item_in_dir", {{"path", outside}}).ok());
  // The arrays must match in order as well as content. The paths are pasted into the JSON
  // unescaped, which works as long as the scratch path holds no quote or backslash.
  EXPECT_EQ(launcher_.Take(), json::parse(R"([
      {"operation": "open_url", "target": "mailto:a@b.fr?subject=CR"},
      {"operation": "open_url", "target": "https://www.corvalinde.fr/legal/suppression-compte"},
      {"operation": "open_path", "target": ")" + inside + R"("},
      {"operation": "reveal_item_in_dir", "target": ")" + outside + R"("}])"));
}

TEST_F(OpenerOperationsTest, BadInputAnswersAText) {
  const std::string missing = (root_ / "nowhere.pdf").string();
  EXPECT_EQ(Run(RevealItemInDir, "reveal_item_in_dir", {{"path", missing}}).body,
            "failed to reveal item at path: " + missing + " with error: No such file or directory (os error 2)");
  EXPECT_FALSE(Run(RevealItemInDir, "reveal_item_in_dir", {{"path", ""}}).ok());
  EXPECT_EQ(Run(OpenUrl, "open_url", json::object()).body,
            "invalid args `url` for command `plugin:opener|open_url`: missing required key");
  // A number is not turned into text. The refusal itself is checked here, not its words.
  EXPECT_FALSE(Run(OpenPath, "open_path", {{"path", 7}}).ok());
  EXPECT_EQ(launcher_.Take(), json::array());
}

TEST_F(OpenerOperationsTest, AFileNoProgramTakesIsToldWithItsFullPath) {
  const fs::path report = env_.app_data / "accounts" / "u1" / "reports" / "cr.pdf";
  const std::string reason = "aucune application n'est définie pour ouvrir cet élément sur cet ordinateur";
  // The scripted reason stays set after a failed hand-off, so this one call serves all three
  // operations below.
  launcher_.ScriptFailure(reason);
  EXPECT_EQ(Run(OpenPath, "open_path", {{"path", report.string()}}).body,
            reason + "\nEmplacement : " + report.string());
  // Shown through "..": the plain full path.
  EXPECT_EQ(Run(RevealItemInDir, "reveal_item_in_dir", {{"path", (env_.app_data / "accounts" / "u1" / ".." / "u1").string()}}).body,
            reason + "\nEmplacement : " + (env_.app_data / "accounts" / "u1").string());
  // An address is no file: its reason stays as it is.
  EXPECT_EQ(Run(OpenUrl, "open_url", {{"url", "mailto:a@b.fr"}}).body, reason);
}

}  // namespace
}  // namespace corvalinde::opener_ops

namespace corvalinde {
namespace {

TEST(SystemLauncherTest, AnAddressNoProgramHandlesFailsWithTheDesktopsText) {
  SystemLauncher launcher;
  // The scheme is made up so that no installed program should claim it. The words of the failure
  // depend on the desktop, so the test asks for a text that is not empty and no more.
  Status status = launcher.OpenUrl("x-corvalinde-nothing-handles-this:42");
  ASSERT_FALSE(status.ok());
  EXPECT_FALSE(status.error().empty());
}

}  // namespace
}  // namespace corvalinde
