// The dialog, file system and resources services behind the real
// dispatcher and permission set, with the harness's scripted dialogs.
#include "platform/services/dialog/dialog_service.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <optional>
#include <sstream>

#include "platform/bridge/canonical_path.h"
#include "platform/bridge/permissions.h"
#include "platform/services/fs/fs_service.h"
#include "platform/services/opener/opener_service.h"
#include "platform/services/resources/resources_service.h"
#include "platform/common/scratch_dir.h"

namespace corvalinde {
namespace {

namespace fs = std::filesystem;

// Reads in binary so that bytes compare exactly. A file that cannot be opened gives empty text, so
// a failed copy shows up as a mismatch.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test its own scratch folder, permission set and dispatcher, so grants and remembered
// folders do not pass from one test to another. Calls go in through Invoke as the page would make
// them, and through Control as the harness would.
class DialogServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests compare whole paths as text, so the root is made canonical before other paths are
    // built on it.
    root_ = *CanonicalPath(tmp_.path());
    env_.app_data = root_ / "fr.corvalinde.desktop";
    // Must be set before the services register: RegisterDialogService reads it once to choose the
    // scripted backend.
    env_.harness = true;
    fs::create_directories(env_.app_data / "accounts" / "u1" / "photos");
    fs::create_directories(root_ / "Pictures");
    std::ofstream(root_ / "Pictures" / "chantier.jpg") << "jpeg bytes";
    std::ofstream(root_ / "Pictures" / "autre.jpg") << "other";
    capability_ = main_window_capability(env_.app_data);
    // Also needed before registration, because the dialog handlers capture a copy of env_; a
    // pointer set later would not reach them and nothing would be granted.
    env_.capability = capability_.get();
    dispatcher_ = std::make_unique<Dispatcher>(capability_.get());
    RegisterDialogService(*dispatcher_, env_);
    RegisterOpenerService(*dispatcher_, env_);
    RegisterFsService(*dispatcher_, env_);
    RegisterResourcesService(*dispatcher_, env_);
  }

  // Sends one command through the dispatcher and blocks until its reply arrives, so asynchronous
  // operations read like plain calls. The wait is also what keeps `answer`, captured by reference,
  // alive for the responder; an operation that never responded would hang the test.
  Reply Invoke(const std::string& command, json args = json::object(), std::string window = "main") {
    Call call;
    call.command = command;
    call.window_label = std::move(window);
    call.from_app_origin = true;
    call.args = std::move(args);
    std::promise<Reply> answer;
    dispatcher_->Handle(std::move(call), [&answer](Reply r) { answer.set_value(std::move(r)); });
    return answer.get_future().get();
  }
  // Runs a harness control by name and waits for its reply in the same way. Neither a window label
  // nor an origin is set here.
  Reply Control(const std::string& name, json body = json::object()) {
    Call call;
    call.command = name;
    call.args = std::move(body);
    std::promise<Reply> answer;
    dispatcher_->HandleHarnessControl(name, std::move(call), [&answer](Reply r) { answer.set_value(std::move(r)); });
    return answer.get_future().get();
  }

  ScratchDir tmp_;
  fs::path root_;
  HostEnvironment env_;
  // Declared before dispatcher_, so it is destroyed after it: the dispatcher and the registered
  // handlers hold bare pointers to this capability.
  std::unique_ptr<Capability> capability_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

// Runs the same copy before and after the pick, so the dialog's grant is the one thing that can
// explain the change.
TEST_F(DialogServiceTest, APickedPhotoCanBeCopiedInButNotItsNeighbours) {
  const std::string photo = (root_ / "Pictures" / "chantier.jpg").string();
  const std::string other = (root_ / "Pictures" / "autre.jpg").string();
  const json copy_args = {{"fromPath", photo},
                          {"toPath", "accounts/u1/photos/p1.jpg"},
                          {"options", {{"toPathBaseDir", "AppConfig"}}}};
  // The refusal names the source; the target lies in the app's own folder.
  EXPECT_EQ(Invoke("plugin:fs|copy_file", copy_args).body, "forbidden path: " + photo);

  ASSERT_TRUE(Control("dialog.script", {{"operation", "open"}, {"answer", {photo}}}).ok());
  // With multiple set, even a single pick comes back as a list.
  Reply picked = Invoke("plugin:dialog|open",
                        {{"options", {{"multiple", true}, {"filters", {{{"name", "Images"}, {"extensions", {"jpg", "png"}}}}}}}});
  ASSERT_TRUE(picked.ok()) << picked.body;
  EXPECT_EQ(json::parse(picked.body), json::array({photo}));
  json requests = json::parse(Control("dialog.requests").body);
  ASSERT_EQ(requests.size(), 1u);
  // The filters reached the dialog as the page sent them.
  EXPECT_EQ(requests[0]["options"]["filters"][0]["extensions"], json({"jpg", "png"}));

  ASSERT_TRUE(Invoke("plugin:fs|copy_file", copy_args).ok());
  EXPECT_EQ(Slurp(env_.app_data / "accounts" / "u1" / "photos" / "p1.jpg"), "jpeg bytes");
  // The neighbour lies in the same folder as the picked photo, so this shows that a file grant
  // does not widen to its folder.
  EXPECT_EQ(Invoke("plugin:fs|read_file", {{"path", other}}).body, "forbidden path: " + other);
  ASSERT_TRUE(Control("harness.reset").ok());  // forgets the grant between tests
  EXPECT_EQ(Invoke("plugin:fs|read_file", {{"path", photo}}).body, "forbidden path: " + photo);

}

// Copies a backup to the same target twice: refused after a cancelled save dialog, accepted after
// one that chose the target.
TEST_F(DialogServiceTest, TheSaveTargetIsGrantedAndAClosedDialogGrantsNothing) {
  const std::string target = (root_ / "Pictures" / "sauvegarde.zip").string();
  std::ofstream(env_.app_data / "backup.zip") << "PK";
  ASSERT_TRUE(Control("dialog.script", {{"operation", "save"}, {"answer", nullptr}}).ok());
  EXPECT_EQ(Invoke("plugin:dialog|save", {{"options", {{"defaultPath", "sauvegarde.zip"}}}}).body, "null");
  // The proposed name alone grants nothing, since Save returns before GrantFile when nothing was
  // picked.
  EXPECT_FALSE(Invoke("plugin:fs|copy_file", {{"fromPath", (env_.app_data / "backup.zip").string()}, {"toPath", target}}).ok());

  // The target does not exist yet, so the grant has to work for a file still to be written.
  ASSERT_TRUE(Control("dialog.script", {{"operation", "save"}, {"answer", target}}).ok());
  EXPECT_EQ(json::parse(Invoke("plugin:dialog|save", {{"options", {{"defaultPath", "sauvegarde.zip"}}}}).body), target);
  ASSERT_TRUE(Invoke("plugin:fs|copy_file", {{"fromPath", (env_.app_data / "backup.zip").string()}, {"toPath", target}}).ok());
  EXPECT_EQ(Slurp(target), "PK");

  // Nothing queued: the test is told, the page gets an error.
  EXPECT_EQ(Invoke("plugin:dialog|save").body, "no scripted answer for the save dialog");
}

// Points HOME and XDG_CONFIG_HOME at `root` and the working folder at
// root/checkout (as when started from a source checkout); restores all three.
class UserFolders {
 public:
  // The working folder is read in the initializer, before the body changes it.
  explicit UserFolders(const fs::path& root) : cwd_(fs::current_path()) {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      // The old values are saved before setenv replaces them. nullopt marks a variable that was
      // not set, which the destructor must unset rather than leave as empty text.
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    fs::create_directories(root / "home");
    // build exists under the working folder, so that "build/CR.pdf" would name a real folder if
    // relative paths were resolved against it.
    fs::create_directories(root / "checkout" / "build");
    setenv("HOME", (root / "home").c_str(), 1);
    // This folder is not made here; the test creates it later, to check first what happens without
    // a user-dirs file.
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    fs::current_path(root / "checkout");
  }
  ~UserFolders() {
    // Runs at the end of the test body, before the fixture's scratch folder is destroyed, so the
    // process is no longer working inside it.
    fs::current_path(cwd_);
    for (const auto& [name, value] : saved_) value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }

 private:
  // The names in saved_ point to string literals, so bare pointers stay valid.
  fs::path cwd_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Goes through the fallbacks of DialogFolders::Place by adding one thing at a time: no documents
// folder named, named but missing, existing, then a folder chosen earlier.
TEST_F(DialogServiceTest, DialogsStartInTheUsersFoldersNeverTheWorkingFolder) {
  UserFolders user(root_);
  const fs::path home = root_ / "home";
  // Shows a dialog and returns its starting folder and proposed name. It queues a cancel, so the
  // probe itself leaves no remembered folder. at(0) is the dialog just shown only if earlier
  // requests were read out, which each call does for itself.
  auto start = [&](const std::string& operation, const json& options) {
    Control("dialog.script", {{"operation", operation}, {"answer", nullptr}});
    Invoke("plugin:dialog|" + operation, {{"options", options}});
    const json requests = json::parse(Control("dialog.requests").body);
    return std::pair{requests.at(0).at("options").at("startFolder").get<std::string>(),
                     requests.at(0).at("options").at("proposedName").get<std::string>()};
  };

  // No documents folder named: the home folder, with the proposed name.
  EXPECT_EQ(start("save", {{"defaultPath", "sauvegarde.zip"}}), std::pair(home.string(), std::string("sauvegarde.zip")));

  fs::create_directories(root_ / "config");
  // The documents entry has both $HOME and a space in it, so the lookup must expand the one and
  // keep the other.
  std::ofstream(root_ / "config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                        "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
                                                        "XDG_DOCUMENTS_DIR=\"$HOME/Mes documents\"\n";
  // Named but missing: still the home folder.
  EXPECT_EQ(start("open", json::object()).first, home.string());

  const fs::path documents = home / "Mes documents";
  fs::create_directories(documents);
  // No folder has been chosen yet for these kinds, so each case falls through to the documents
  // folder: a bare name, a relative path, no options, filters and a folder dialog.
  const std::pair<std::string, json> cases[] = {
      {"save", {{"defaultPath", "CR.pdf"}}},
      {"save", {{"defaultPath", "build/CR.pdf"}}},  // relative: only its name counts
      {"save", json::object()},
      {"open", {{"filters", {{{"name", "Images"}, {"extensions", {"jpg"}}}}}}},
      {"open", {{"directory", true}}},
  };
  for (const auto& [operation, options] : cases) {
    EXPECT_EQ(start(operation, options).first, documents.string()) << operation << " " << options;
  }
  // The relative folder is dropped from the proposal too.
  EXPECT_EQ(start("save", {{"defaultPath", "build/CR.pdf"}}).second, "CR.pdf");

  // A folder the page names, or the folder of an absolute path, is kept.
  EXPECT_EQ(start("save", {{"defaultPath", (root_ / "Pictures").string()}}), std::pair((root_ / "Pictures").string(), std::string()));
  // x.pdf does not exist; it is enough that its parent folder does.
  EXPECT_EQ(start("save", {{"defaultPath", (root_ / "Pictures" / "x.pdf").string()}}).first, (root_ / "Pictures").string());

  // The folder chosen for a kind of file is where the next one of that kind starts.
  const fs::path backups = root_ / "Sauvegardes";
  // Has to exist, because Place skips a remembered folder that is no longer a directory.
  fs::create_directories(backups);
  // s1.zip is never written: Remember takes the parent of the path without looking at the file.
  ASSERT_TRUE(Control("dialog.script", {{"operation", "save"}, {"answer", (backups / "s1.zip").string()}}).ok());
  ASSERT_TRUE(Invoke("plugin:dialog|save", {{"options", {{"defaultPath", "s1.zip"}}}}).ok());
  // Throws away the request of the s1.zip dialog; otherwise the next start() would read that one
  // at index 0.
  Control("dialog.requests");
  // s1.zip and s2.zip share the key "save:zip", while CR.pdf below looks up "save:pdf", for which
  // nothing was chosen.
  EXPECT_EQ(start("save", {{"defaultPath", "s2.zip"}}).first, backups.string());
  EXPECT_EQ(start("save", {{"defaultPath", "CR.pdf"}}).first, documents.string());
  ASSERT_TRUE(Control("dialog.reset").ok());  // tests start afresh
  EXPECT_EQ(start("save", {{"defaultPath", "s3.zip"}}).first, documents.string());
}

// An empty list is a different answer from null, yet must read as a cancel. Without that check the
// handlers would take front() of an empty list.
TEST_F(DialogServiceTest, AnEmptyAnswerIsACancel) {
  const std::pair<std::string, json> cases[] = {
      {"open", json::object()}, {"open", {{"multiple", true}}}, {"save", json::object()}};
  for (const auto& [operation, options] : cases) {
    ASSERT_TRUE(Control("dialog.script", {{"operation", operation}, {"answer", json::array()}}).ok());
    EXPECT_EQ(Invoke("plugin:dialog|" + operation, {{"options", options}}).body, "null")
        << operation << " " << options;
  }
}

// Picks a folder without recursive: a file directly in it may be read, one two levels down may
// not.
TEST_F(DialogServiceTest, APickedFolderGrantsItsEntries) {
  fs::create_directories(root_ / "Pictures" / "deep");
  ASSERT_TRUE(Control("dialog.script", {{"operation", "open"}, {"answer", (root_ / "Pictures").string()}}).ok());
  EXPECT_TRUE(Invoke("plugin:dialog|open", {{"options", {{"directory", true}}}}).ok());
  EXPECT_TRUE(Invoke("plugin:fs|read_file", {{"path", (root_ / "Pictures" / "autre.jpg").string()}}).ok());
  // The file x does not exist, but the answer is a refusal and not false, so the permission is
  // decided first.
  EXPECT_EQ(Invoke("plugin:fs|exists", {{"path", (root_ / "Pictures" / "deep" / "x").string()}}).body,
            "forbidden path: " + (root_ / "Pictures" / "deep" / "x").string());
}

// The first message leaves out its options and is recorded with an empty title and the kind
// "info".
TEST_F(DialogServiceTest, MessagesAreShownWithoutWaiting) {
  EXPECT_EQ(Invoke("plugin:dialog|message", {{"message", "Photo enregistrée."}}).body, "null");
  EXPECT_EQ(Invoke("plugin:dialog|message", {{"message", "Échec"}, {"options", {{"title", "Erreur"}, {"kind", "error"}}}}).body, "null");
  EXPECT_EQ(json::parse(Control("dialog.messages").body), json::parse(R"([
      {"message": "Photo enregistrée.", "title": "", "kind": "info"},
      {"message": "Échec", "title": "Erreur", "kind": "error"}])"));
  // Reading the messages emptied the record, so a second read finds none.
  EXPECT_EQ(json::parse(Control("dialog.messages").body), json::array());
  EXPECT_FALSE(Invoke("plugin:dialog|message", {{"message", 3}}).ok());
  EXPECT_FALSE(Invoke("plugin:dialog|message", {{"message", "x"}, {"options", {{"kind", "question"}}}}).ok());
}

// Tells apart a command the permission set refuses, one it allows that no service provides, and
// one sent from a window it does not cover.
TEST_F(DialogServiceTest, TheSetDecidesBeforeAnyService) {
  EXPECT_EQ(Invoke("plugin:fs|ftruncate", {{"rid", 1}}).body, "Command plugin:fs|ftruncate not allowed by ACL");
  EXPECT_EQ(Invoke("plugin:fs|fstat", {{"rid", 1}}).body, "Command plugin:fs|fstat not found");  // granted, not provided
  EXPECT_EQ(Invoke("plugin:dialog|open", json::object(), "settings").body, "Command plugin:dialog|open not allowed by ACL");
  EXPECT_EQ(Control("dialog.requests").body, "[]");  // the refused call showed nothing
  EXPECT_EQ(Invoke("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}).body,
            "Not allowed to open url file:///etc/passwd");
  EXPECT_TRUE(Invoke("plugin:opener|open_url", {{"url", "mailto:a@b.fr"}}).ok());
  // Only the mailto address is recorded, so the refused file URL was not passed on to be opened.
  EXPECT_EQ(json::parse(Control("opener.opened").body), json::parse(R"([{"operation":"open_url","target":"mailto:a@b.fr"}])"));
}

// Bad input must come back as an error reply, both to the harness (unknown operation, relative
// path, missing operation) and to the page (options of the wrong type).
TEST_F(DialogServiceTest, BadScriptsAndOptionsAnswerAText) {
  EXPECT_FALSE(Control("dialog.script", {{"operation", "confirm"}, {"answer", nullptr}}).ok());
  EXPECT_FALSE(Control("dialog.script", {{"operation", "open"}, {"answer", "relative.jpg"}}).ok());
  EXPECT_FALSE(Control("dialog.script", {{"answer", "/x"}}).ok());
  EXPECT_FALSE(Invoke("plugin:dialog|open", {{"options", {{"multiple", "yes"}}}}).ok());
  EXPECT_FALSE(Invoke("plugin:dialog|open", {{"options", {{"filters", "jpg"}}}}).ok());
  // The filter has the right shape here; it is the number among its extensions that fails.
  EXPECT_FALSE(Invoke("plugin:dialog|open", {{"options", {{"filters", {{{"name", "x"}, {"extensions", {1}}}}}}}}).ok());
  EXPECT_FALSE(Invoke("plugin:dialog|save", {{"options", 5}}).ok());
  // Queues a valid answer and resets, so the error below proves the answer was dropped; had it
  // stayed, the dialog would have answered "/x".
  ASSERT_TRUE(Control("dialog.script", {{"operation", "open"}, {"answer", "/x"}}).ok());
  ASSERT_TRUE(Control("dialog.reset").ok());
  EXPECT_EQ(Invoke("plugin:dialog|open").body, "no scripted answer for the open dialog");
}

}  // namespace
}  // namespace corvalinde
