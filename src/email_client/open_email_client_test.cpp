/*
 * Drives the mail hand-off at three levels: the function itself with a recording desktop, the real
 * GIO launcher in cases where nothing can open, and the registered command through a dispatcher.
 * The recorder plays two parts: scripted failures steer the hand-off onto its fallback routes, and
 * its record shows what was composed, copied, opened or shown. Scripts stay in force until they
 * are changed or reset, so the order of steps inside a test matters.
 */
#include "src/email_client/open_email_client.h"

#include <gio/gio.h>

#include <future>

#include <gtest/gtest.h>

#include "platform/bridge/dispatcher.h"
#include "platform/bridge/permissions.h"
#include "platform/common/scratch_dir.h"
#include "platform/services/host_environment.h"
#include "src/email_client/mail_addresses.h"

namespace corvalinde::email_client {
namespace {

// A scratch folder in which only "app" is allowed, with two files inside it and a recording
// desktop. Files written beside "app" serve as forbidden ones.
class OpenEmailClientTest : public ::testing::Test {
 protected:
  // The allowed folder is made canonical because attachments are compared in canonical form; a
  // scratch folder reached through a link would otherwise not match.
  OpenEmailClientTest() : app_(fs::canonical(dir_.path()) / "app"), paths_({app_}) {
    report_ = dir_.Write("app/accounts/u1/reports/CR 3.pdf", "%PDF");
    word_ = dir_.Write("app/accounts/u1/reports/CR 3.docx", "PK");
  }
  // Sends a fixed message, one recipient and the subject "CR", so that tests vary only the
  // attachments and the scripts.
  Result<std::string> Send(std::vector<std::string> attachments) {
    return OpenEmailWithAttachments({{"a@x.fr", "", "", "CR", ""}, std::move(attachments)}, desktop_,
                                    paths_);
  }
  // Covers the clipboard, the opened URLs and the shown files. The composed messages are not
  // looked at here, so a test that depends on them checks them itself.
  void ExpectUntouched() {
    const auto record = desktop_.Recorded();
    EXPECT_TRUE(record.clipboard.empty());
    EXPECT_TRUE(record.opened.empty());
    EXPECT_TRUE(record.shown.empty());
  }

  // The order of declaration matters: `app_` is built from `dir_`, and `paths_` from `app_`.
  ScratchDir dir_;
  fs::path app_;
  PathAccess paths_;
  fs::path report_, word_;
  RecordingDesktopLauncher desktop_;
};

TEST_F(OpenEmailClientTest, WithoutAttachmentsOnlyOpensTheMailtoUrl) {
  for (const auto& attachments : {std::vector<std::string>{}, std::vector<std::string>{" ", ""}}) {
    // Both rounds share one recorder; without the reset the second would find two opened URLs.
    desktop_.Reset();
    const auto text = Send(attachments);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, kMailOpened);
    const auto record = desktop_.Recorded();
    EXPECT_TRUE(record.clipboard.empty());
    EXPECT_EQ(record.opened, (std::vector<std::string>{"mailto:a@x.fr?subject=CR"}));
  }
}

TEST_F(OpenEmailClientTest, PutsTheCanonicalFilesOnTheClipboardInOrder) {
  fs::create_symlink(word_, app_ / "link.docx");
  // Three entries that need work: a path with ".." and spaces around it, an empty one to drop, and
  // a link to the Word file. Two canonical paths must remain, in the given order.
  const auto text = Send({" " + (app_ / "accounts/u1/../u1/reports/CR 3.pdf").string() + " ", "",
                          (app_ / "link.docx").string()});
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, kMailOpenedPasteAttachment);
  const auto record = desktop_.Recorded();
  // One clipboard write that holds both files, not one write per file.
  EXPECT_EQ(record.clipboard,
            (std::vector<std::vector<std::string>>{{report_.string(), word_.string()}}));
  EXPECT_EQ(record.opened.size(), 1u);
  EXPECT_TRUE(record.shown.empty());
}

TEST_F(OpenEmailClientTest, AttachesTheFilesWhereTheMailProgramTakesThem) {
  desktop_.ScriptAttachments(true);
  const auto text = Send({report_.string(), word_.string()});
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, kMailOpenedWithAttachments);
  const auto record = desktop_.Recorded();
  EXPECT_EQ(record.composed, (std::vector<std::vector<std::string>>{{"xdg-email", "--utf8", "mailto:?to=a%40x.fr&subject=CR",
                                                                     "--attach", report_.string(), "--attach",
                                                                     word_.string()}}));
  EXPECT_TRUE(record.clipboard.empty());
  EXPECT_TRUE(record.opened.empty()) << "the mail program was opened once, with the files";
}

TEST_F(OpenEmailClientTest, ShowsTheFirstFileWhenTheClipboardRefuses) {
  desktop_.ScriptClipboardFailure(true);
  const auto text = Send({report_.string(), word_.string()});
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, kMailOpenedAttachFromFolder);
  const auto record = desktop_.Recorded();
  EXPECT_EQ(record.opened.size(), 1u);
  // Two files were sent, but only the first is shown.
  EXPECT_EQ(record.shown, (std::vector<std::string>{report_.string()}));
}

TEST_F(OpenEmailClientTest, SaysNoFolderOpenedAndWhereTheFilesAreWhenTheFileManagerFails) {
  // Both fallbacks have to fail to reach this answer: with a working clipboard the file manager
  // would not be asked.
  desktop_.ScriptClipboardFailure(true);
  desktop_.ScriptFileManagerFailure("aucune application n'est définie pour ouvrir cet élément sur cet ordinateur");
  const std::string head = std::string(kMailOpenedAttachByHand) +
                           "\nImpossible d'ouvrir le dossier du PDF : "
                           "aucune application n'est définie pour ouvrir cet élément sur cet ordinateur";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{report_}, head + "\nFichier à joindre : " + report_.string()},
      {{report_, word_}, head + "\nFichier à joindre : " + report_.string() + "\nFichier à joindre : " + word_.string()},
  };
  for (const auto& [attachments, expected] : cases) {
    const auto text = Send(attachments);
    // The answer is a success value although it tells of a failure, since only showing the folder
    // went wrong.
    ASSERT_TRUE(text.ok()) << "the mail client did open: " << text.error();
    EXPECT_EQ(*text, expected);
  }
  const auto record = desktop_.Recorded();
  // One launch for each of the two rows; the recorder was not reset between them.
  EXPECT_EQ(record.opened.size(), 2u) << "the mail client opens whatever the file manager does";
  // The recorder does not list a file whose showing failed.
  EXPECT_TRUE(record.shown.empty());

  // Ends only the file manager failure. The clipboard still refuses, so the answer is the one for
  // an opened folder and not the one for pasting.
  desktop_.ScriptFileManagerFailure(std::nullopt);
  EXPECT_EQ(Send({report_}).value(), kMailOpenedAttachFromFolder) << "a file manager that shows the file again";
}

TEST_F(OpenEmailClientTest, RejectsBeforeTouchingAnythingWhenAnAttachmentIsMissingOrForeign) {
  const fs::path missing = app_ / "accounts/u1/reports/absent.pdf";
  // The target does not exist, so there is no canonical path and the error names the link as it
  // was given.
  fs::create_symlink(app_ / "nowhere.pdf", app_ / "dangling.pdf");
  const auto outside = dir_.Write("outside.pdf", "%PDF");
  // The link lies in the allowed folder but its target does not, so the error names the target.
  fs::create_symlink(outside, app_ / "escape.pdf");
  // The first row puts a good file before the missing one, which shows that the good one is not
  // handed over on its own. The third has the forbidden file first.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{report_.string(), " " + missing.string() + " "}, "Pièce jointe introuvable : " + missing.string()},
      {{(app_ / "dangling.pdf").string()}, "Pièce jointe introuvable : " + (app_ / "dangling.pdf").string()},
      {{outside.string(), report_.string()}, "forbidden path: " + fs::canonical(outside).string()},
      {{(app_ / "escape.pdf").string()}, "forbidden path: " + fs::canonical(outside).string()},
  };
  for (const auto& [attachments, expected] : cases) {
    const auto text = Send(attachments);
    // If a row resolved after all, the word "resolved" would differ from each expected error and
    // fail the comparison, without reading an error that is not there.
    EXPECT_EQ(text.ok() ? "resolved" : text.error(), expected);
    ExpectUntouched();
  }
}

TEST_F(OpenEmailClientTest, ARefusedAddressTouchesNothingWithOrWithoutAttachments) {
  for (const auto& attachments : {std::vector<std::string>{}, std::vector<std::string>{report_.string()}}) {
    // The bad address is in cc while `to` is fine, so the check has to go beyond the first field.
    const auto text = OpenEmailWithAttachments({{"a@x.fr", "x',bcc='b@y.fr", "", "CR", ""}, attachments}, desktop_, paths_);
    EXPECT_EQ(text.ok() ? "sent" : text.error(), std::string(kRefusedAddress) + "x',bcc='b@y.fr");
    ExpectUntouched();
    EXPECT_TRUE(desktop_.Recorded().composed.empty());
  }
}

TEST_F(OpenEmailClientTest, ReportsALaunchFailureWithTheLauncherTextAndWhereTheFilesAre) {
  desktop_.ScriptLaunchFailure("Operation not supported");
  const std::string failed = "Impossible d'ouvrir le client mail : Operation not supported";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, failed},
      {{report_}, failed + "\nFichier à joindre : " + report_.string()},
      {{report_, word_}, failed + "\nFichier à joindre : " + report_.string() + "\nFichier à joindre : " + word_.string()},
  };
  // The clipboard is tried before the launch but its result is used only afterwards, so the error
  // must be the same whether it took the files or not.
  for (bool clipboard_refuses : {false, true}) {
    desktop_.ScriptClipboardFailure(clipboard_refuses);
    for (const auto& [attachments, expected] : cases) {
      const auto text = Send(attachments);
      EXPECT_EQ(text.ok() ? "opened" : text.error(), expected);
    }
  }
  // The hand-off returns on the failed launch before it gets to the file manager, even in the
  // rounds where the clipboard refused.
  EXPECT_TRUE(desktop_.Recorded().shown.empty()) << "no file manager after a failed launch";
}

// Uses the real launcher with a scheme made up for the test. Only the presence of an error text is
// checked, not its wording.
TEST(GioDesktopLauncher, ReportsASchemeWithoutHandler) {
  GioDesktopLauncher desktop;
  const Status opened = desktop.OpenUri("x-corvalinde-none:test");
  ASSERT_FALSE(opened.ok());
  EXPECT_FALSE(opened.error().empty());
}

// True when the session bus `bus` answers `method` of the bus itself with a
// list of names that holds `name`.
bool BusListHolds(GDBusConnection* bus, const char* method, const char* name) {
  // Waits 5000 ms at most. A failed call gives null, which counts as "not listed"; the reason is
  // not asked for.
  GVariant* listed = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", method, nullptr, G_VARIANT_TYPE("(as)"),
                                                 G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (listed == nullptr) return false;
  GVariantIter* names = nullptr;
  // "as" allocates a new iterator, which has to be freed below.
  g_variant_get(listed, "(as)", &names);
  bool found = false;
  // "&s" lends a pointer into `listed` without copying, so the variant may be released only after
  // the last comparison.
  const gchar* each = nullptr;
  while (!found && g_variant_iter_next(names, "&s", &each)) found = g_strcmp0(each, name) == 0;
  g_variant_iter_free(names);
  g_variant_unref(listed);
  return found;
}

// True where a file manager could show a file: one owns FileManager1 on the
// session bus or the bus would start one on demand, or a program opens
// folders.
bool DesktopHasFileManager() {
  // The caller owns the returned reference, hence the unref. A default program for folders settles
  // the question without a look at the bus.
  GAppInfo* folders = g_app_info_get_default_for_type("inode/directory", FALSE);
  if (folders != nullptr) {
    g_object_unref(folders);
    return true;
  }
  // Null where there is no session bus, as on a bare build machine; then nothing could show the
  // file.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  constexpr const char* kFileManager = "org.freedesktop.FileManager1";
  // The first list holds the names that have an owner now, the second those the bus can start on
  // demand. Either is enough for a file manager to answer.
  const bool found =
      BusListHolds(bus, "ListNames", kFileManager) || BusListHolds(bus, "ListActivatableNames", kFileManager);
  g_object_unref(bus);
  return found;
}

TEST(GioDesktopLauncher, ReportsAFileNoFileManagerShows) {
  // With a file manager present the call would succeed and open a real window, so the failure can
  // only be tested where there is none.
  if (DesktopHasFileManager()) GTEST_SKIP() << "this desktop has a file manager: it would open";
  ScratchDir dir;
  const auto pdf = dir.Write("r.pdf", "%PDF");
  GioDesktopLauncher desktop;
  const Status shown = desktop.ShowInFileManager(fs::canonical(pdf));
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error(), "aucune application n'est définie pour ouvrir cet élément sur cet ordinateur");
}

// Calls a harness control and waits for its reply. The lambda may refer to the local promise
// because get() blocks until the reply is set, on whichever thread that happens. The promise takes
// one value, so a second reply would throw.
Reply Control(const Dispatcher& dispatcher, const std::string& name, json args) {
  std::promise<Reply> reply;
  dispatcher.HandleHarnessControl(name, Call{name, "", false, std::move(args)},
                                  [&reply](Reply r) { reply.set_value(std::move(r)); });
  return reply.get_future().get();
}

Reply Command(const Dispatcher& dispatcher, json args) {
  std::promise<Reply> reply;
  // The arguments are written out as text and parsed again, so the command sees values as they
  // come from JSON text.
  dispatcher.Handle(Call{"open_email_client", "main", true, json::parse(args.dump())},
                    [&reply](Reply r) { reply.set_value(std::move(r)); });
  return reply.get_future().get();
}

// One dispatcher and one recorder serve the whole test, so each step starts from the scripts the
// earlier ones left. Moving a step or dropping a reset changes the route that later commands take.
TEST(OpenEmailClientCommand, RecordsTheDesktopInTheHarnessAndScriptsItsFailures) {
  ScratchDir dir;
  const fs::path app = fs::canonical(dir.path()) / "app";
  const auto pdf = dir.Write("app/r.pdf", "%PDF");
  // Declared before the dispatcher and so destroyed after it: the dispatcher and the command both
  // hold the raw pointer.
  auto capability = main_window_capability(app);
  Dispatcher dispatcher{capability.get()};
  RegisterOpenEmailClient(dispatcher, {app, dir.path() / "local", capability.get(), true});
  const json args = {{"to", "a@x.fr"}, {"cc", ""},    {"bcc", ""},
                     {"subject", "CR"}, {"body", ""}, {"attachments", {pdf.string()}}};

  Reply sent = Command(dispatcher, args);
  // A successful body is JSON, so the text appears in quotes; dump() adds them to the expected
  // value.
  EXPECT_EQ(sent.body, json(kMailOpenedPasteAttachment).dump());
  // With nothing scripted the recorder takes the clipboard and composes nothing, which leads to
  // the answer about pasting.
  EXPECT_EQ(json::parse(Control(dispatcher, "email.launched", {}).body),
            (json{{"clipboard", {{pdf.string()}}},
                  {"opened", {"mailto:a@x.fr?subject=CR"}},
                  {"shown", json::array()},
                  {"composed", json::array()}}));

  Control(dispatcher, "email.reset", {});
  Control(dispatcher, "email.script_attachments", {{"accept", true}});
  EXPECT_EQ(Command(dispatcher, args).body, json(kMailOpenedWithAttachments).dump());
  EXPECT_EQ(json::parse(Control(dispatcher, "email.launched", {}).body)["composed"],
            (json{{"xdg-email", "--utf8", "mailto:?to=a%40x.fr&subject=CR", "--attach", pdf.string()}}));

  // The reset must also end the accepted attachments; otherwise the next command would compose the
  // message again and not reach the clipboard.
  Control(dispatcher, "email.reset", {});
  Control(dispatcher, "email.script_clipboard_failure", {{"fail", true}});
  EXPECT_EQ(Command(dispatcher, args).body, json(kMailOpenedAttachFromFolder).dump());
  EXPECT_EQ(json::parse(Control(dispatcher, "email.launched", {}).body)["shown"], json{pdf.string()});

  // The clipboard failure from above is still in force, so the hand-off now runs out of fallbacks
  // and answers with the file's path.
  Control(dispatcher, "email.script_file_manager_failure", {{"error", "Operation not supported"}});
  EXPECT_EQ(Command(dispatcher, args).body,
            json(std::string(kMailOpenedAttachByHand) +
                 "\nImpossible d'ouvrir le dossier du PDF : Operation not supported\nFichier à joindre : " +
                 pdf.string())
                .dump());
  // A number is neither a text nor null, so the control itself answers with an error.
  EXPECT_FALSE(Control(dispatcher, "email.script_file_manager_failure", {{"error", 3}}).ok());
  // Null ends the scripted failure, and the next command gets the folder answer again.
  Control(dispatcher, "email.script_file_manager_failure", {{"error", nullptr}});
  EXPECT_EQ(Command(dispatcher, args).body, json(kMailOpenedAttachFromFolder).dump());

  Control(dispatcher, "email.script_launch_failure", {{"error", "Operation not supported"}});
  // An error body is the plain text, without the JSON quotes of a success, so there is no dump()
  // here.
  EXPECT_EQ(Command(dispatcher, args).body,
            "Impossible d'ouvrir le client mail : Operation not supported\nFichier à joindre : " + pdf.string());
  Control(dispatcher, "email.script_launch_failure", {{"error", nullptr}});
  EXPECT_TRUE(Command(dispatcher, args).ok());

  // A bare text in place of the list must be refused with an error that names the argument, not
  // taken as a list of one.
  json no_list = args;
  no_list["attachments"] = pdf.string();
  EXPECT_NE(Command(dispatcher, no_list).body.find("`attachments`"), std::string::npos);
}

}  // namespace
}  // namespace corvalinde::email_client
