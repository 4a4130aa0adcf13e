#include "platform/bridge/permissions.h"

#include <gtest/gtest.h>

#include "platform/bridge/canonical_path.h"
#include "platform/common/scratch_dir.h"

namespace corvalinde {
namespace {

Call MakeCall(std::string command, std::string window = "main", bool app_origin = true) {
  Call call;
  call.command = std::move(command);
  call.window_label = std::move(window);
  call.from_app_origin = app_origin;
  return call;
}

class PermissionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = *CanonicalPath(tmp_.path());
    app_data_ = root_ / "fr.corvalinde.desktop";
    fs::create_directories(app_data_ / "accounts" / "u1" / "photos");
    fs::create_directories(root_ / "Documents");
    capability_ = main_window_capability(app_data_);
  }
  ScratchDir tmp_;
  fs::path root_, app_data_;
  std::unique_ptr<Capability> capability_;
};

TEST_F(PermissionsTest, AuthorizeCallFollowsTheGrantTable) {
  struct Case {
    Call call;
    std::optional<std::string> refusal;
  } cases[] = {
      {MakeCall("plugin:fs|read_file"), std::nullopt},
      {MakeCall("plugin:sql|load"), std::nullopt},
      {MakeCall("plugin:http|fetch_cancel_body"), std::nullopt},
      {MakeCall("plugin:vault|remove_store_record"), std::nullopt},
      {MakeCall("plugin:window-state|restore_state"), std::nullopt},
      {MakeCall("plugin:window|internal_toggle_maximize"), std::nullopt},
      // Offered by the service but not granted.
      {MakeCall("plugin:fs|ftruncate"), "Command plugin:fs|ftruncate not allowed by ACL"},
      {MakeCall("plugin:vault|destroy"), "Command plugin:vault|destroy not allowed by ACL"},
      {MakeCall("plugin:vault|remove_secret"), "Command plugin:vault|remove_secret not allowed by ACL"},
      {MakeCall("plugin:nosuch|x"), "plugin nosuch not found"},
      {MakeCall("plugin:nosuch"), "plugin nosuch not found"},
      {MakeCall("plugin:fs"), "Command plugin:fs not allowed by ACL"},
      {MakeCall("plugin:nosuch|x", "other"), "Command plugin:nosuch|x not allowed by ACL"},
      {MakeCall("plugin:nosuch|x", "main", false), "Command plugin:nosuch|x not allowed by ACL"},
      // The name is compared whole and exactly.
      {MakeCall("plugin:fs|read_file "), "Command plugin:fs|read_file  not allowed by ACL"},
      {MakeCall("plugin:FS|read_file"), "plugin FS not found"},
      // Another window or another origin: refused whatever the operation.
      {MakeCall("plugin:fs|read_file", "other"), "Command plugin:fs|read_file not allowed by ACL"},
      {MakeCall("plugin:os|hostname", "Main"), "Command plugin:os|hostname not allowed by ACL"},
      {MakeCall("plugin:os|hostname", "main", false), "Command plugin:os|hostname not allowed by ACL"},
      // Host commands pass without any grant, from anywhere; unknown ones are
      // the dispatcher's to refuse.
      {MakeCall("keyring_get_refresh"), std::nullopt},
      {MakeCall("print_html_to_pdf", "other", false), std::nullopt},
      {MakeCall("no_such_command"), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(authorizeCall(*capability_, c.call), c.refusal) << c.call.command << " from " << c.call.window_label;
  }
}

TEST_F(PermissionsTest, FileScopeCoversTheDataFolderAndPickedFilesOnly) {
  PathAccess& paths = capability_->paths();
  const fs::path photo = root_ / "Documents" / "photo.jpg";
  const fs::path sibling = root_ / "Documents" / "other.jpg";
  EXPECT_TRUE(paths.IsAllowed(app_data_));
  EXPECT_TRUE(paths.IsAllowed(app_data_ / "accounts" / "u1" / "photos" / "a.jpg"));
  EXPECT_TRUE(paths.IsAllowed(app_data_ / "accounts" / "new" / "deeper" / "file"));
  EXPECT_FALSE(paths.IsAllowed(app_data_ / ".." / "Documents" / "photo.jpg"));
  EXPECT_FALSE(paths.IsAllowed(root_ / "fr.corvalinde.desktopvault.hold"));  // a prefix of the text only
  EXPECT_FALSE(paths.IsAllowed(photo));

  paths.GrantFile(photo);  // the open dialog picked it
  EXPECT_TRUE(paths.IsAllowed(photo));
  EXPECT_TRUE(paths.IsAllowed(root_ / "Documents" / "." / "photo.jpg"));
  EXPECT_FALSE(paths.IsAllowed(sibling));
  EXPECT_FALSE(paths.IsAllowed(root_ / "Documents"));
}

TEST_F(PermissionsTest, FolderGrantsAreDirectOrRecursive) {
  PathAccess& paths = capability_->paths();
  fs::create_directories(root_ / "Pictures" / "trip");
  fs::create_directories(root_ / "Backups" / "2026");
  paths.GrantFolder(root_ / "Pictures", false);
  paths.GrantFolder(root_ / "Backups", true);
  EXPECT_TRUE(paths.IsAllowed(root_ / "Pictures" / "a.jpg"));
  EXPECT_FALSE(paths.IsAllowed(root_ / "Pictures" / "trip" / "b.jpg"));
  EXPECT_TRUE(paths.IsAllowed(root_ / "Backups" / "2026" / "x.zip"));
  EXPECT_FALSE(paths.IsAllowed(root_ / "Backups2" / "x.zip"));
}

TEST_F(PermissionsTest, LinksAreJudgedByWhereTheyLead) {
  PathAccess& paths = capability_->paths();
  fs::create_symlink(root_ / "Documents", app_data_ / "escape");
  fs::create_symlink(app_data_ / "accounts", root_ / "Documents" / "into-app");
  fs::create_symlink(root_ / "Documents" / "planted.txt", app_data_ / "dangling");
  EXPECT_FALSE(paths.IsAllowed(app_data_ / "escape" / "secret.txt"));
  EXPECT_FALSE(paths.IsAllowed(app_data_ / "dangling"));
  EXPECT_TRUE(paths.IsAllowed(root_ / "Documents" / "into-app" / "u1" / "a.jpg"));
  // A link inside the folder that stays inside it is fine.
  fs::create_symlink("accounts/u1", app_data_ / "current");
  EXPECT_TRUE(paths.IsAllowed(app_data_ / "current" / "photos" / "a.jpg"));
}

TEST_F(PermissionsTest, HttpScopeParsesUrlsBeforeMatching) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://api.corvalinde.fr", true},
      {"https://api.corvalinde.fr/", true},
      {"https://api.corvalinde.fr/api/me?x=1", true},
      {"HTTPS://API.corvalinde.fr/api/me", true},
      {"https://api.corvalinde.fr:443/api/me", true},
      {"https://www.corvalinde.fr/releases/latest.json", true},
      {"https://files.eu.corvalinde.fr/a/b", true},
      {"http://localhost:8000/api/sync", true},
      {"http://127.0.0.1:8000/", true},
      {"https://api.corvalinde.fr/#frag", true},
      // Refused.
      {"http://api.corvalinde.fr/api/me", false},
      {"https://api.corvalinde.fr:8443/api/me", false},
      {"https://corvalinde.fr/", false},
      {"https://api.corvalinde.fr@evil.com/", false},
      {"https://evil.com@api.corvalinde.fr/", false},
      {"https://api.corvalinde.fr.evil.com/", false},
      {"https://evilcorvalinde.fr/", false},
      {"http://127.0.0.1:8000.evil.com/", false},
      {"http://127.0.0.1:8000@evil.com/", false},
      {"http://127.0.0.1:80/", false},
      {"http://127.0.0.1/", false},
      {"https://127.0.0.1:8000/", false},
      {"http://localhost:8001/", false},
      {"http://2130706433:8000/", false},
      {"http://[::1]:8000/", false},
      {"https://api.corvalinde.fr\\@evil.com/", false},
      {"https://api.corvalinde.fr /", false},
      {"https://api.corvalinde.fr./", false},
      {"https://api%2ecorvalinde.fr/", false},
      {"file:///etc/passwd", false},
      {"api.corvalinde.fr/api/me", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(capability_->HttpUrlAllowed(c.url), c.allowed) << c.url;
}

TEST_F(PermissionsTest, OpenerScopes) {
  struct UrlCase {
    const char* url;
    bool allowed;
  } urls[] = {
      {"mailto:chantier@example.fr?subject=CR", true}, {"tel:+33123456789", true},
      {"https://www.corvalinde.fr/legal/suppression-compte", true}, {"HTTP://example.com", true},
      {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"ftp://example.com/", false},
      {" https://example.com", false}, {"https:example.com", false}, {"", false},
  };
  for (const auto& c : urls) EXPECT_EQ(capability_->OpenUrlAllowed(c.url), c.allowed) << c.url;

  EXPECT_TRUE(capability_->OpenPathAllowed(app_data_ / "accounts" / "u1" / "report.pdf"));
  EXPECT_FALSE(capability_->OpenPathAllowed(root_ / "Documents" / "report.pdf"));
  EXPECT_FALSE(capability_->OpenPathAllowed(app_data_ / ".." / "Documents" / "report.pdf"));
  // Run-time grants widen the file system only, not what may be opened.
  capability_->paths().GrantFile(root_ / "Documents" / "report.pdf");
  EXPECT_FALSE(capability_->OpenPathAllowed(root_ / "Documents" / "report.pdf"));
}

}  // namespace
}  // namespace corvalinde
