/*
 * Checks the clipboard end to end with two processes: the test owns the file list, and a second
 * run of the same binary asks for it. A worker sets the list through GioDesktopLauncher while the
 * test thread turns the GLib main loop that carries out the request. The reader then finds an
 * output path in its environment, writes there what it got for each target, and exits. The main
 * loop must keep turning until that exit, since the owner answers requests from it.
 */
#include "src/email_client/gtk_file_clipboard.h"

#include <gtk/gtk.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/common/scratch_dir.h"
#include "src/email_client/desktop_launcher.h"

namespace corvalinde::email_client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Carries the output path to the reader. Without it the reader skips itself, so running the
// disabled tests by hand does no harm.
constexpr char kReaderOutput[] = "CORVALINDE_CLIPBOARD_READ_TO";
const char* const kTargets[] = {"text/uri-list", "x-special/gnome-copied-files"};

// Runs in a second process started by the test below: reads each target of
// the clipboard as another program would and writes what it got.
TEST(GtkFileClipboardReader, DISABLED_ReadsTheClipboard) {
  const char* output = std::getenv(kReaderOutput);
  if (output == nullptr) GTEST_SKIP() << "helper process of GtkFileClipboard tests";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  std::ofstream out(output, std::ios::binary);
  for (const char* target : kTargets) {
    // Waits for the owner's answer. Null means that the target gave nothing, which is written as
    // "(none)" so that the final comparison shows which one failed.
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(target, FALSE));
    out << target << "\n";
    if (data == nullptr) {
      out << "(none)\n";
      continue;
    }
    out.write(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)),
              gtk_selection_data_get_length(data));
    out << "\n";
    gtk_selection_data_free(data);
  }
}

// Turns the main loop until `done` says so or `limit` passes.
template <typename Done>
bool TurnMainLoopUntil(Done done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // FALSE keeps an iteration from blocking: ready events are drained, then `done` and the
    // deadline get their turn again.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(GtkFileClipboard, ServesTheFileListToOtherPrograms) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display: run under xvfb-run";
  ScratchDir dir;
  // The names hold a space, accents and a '#', which a URI must escape: "é" becomes its UTF-8
  // bytes %C3%A9, and a bare '#' would start a fragment.
  const std::vector<fs::path> files = {dir.Write("CR 3.pdf", "%PDF"), dir.Write("été #2.docx", "PK")};
  std::vector<std::string> uris;
  for (const auto& f : files) {
    gchar* uri = g_filename_to_uri(f.c_str(), nullptr, nullptr);
    uris.push_back(uri);
    g_free(uri);
  }
  EXPECT_NE(uris[1].find("/%C3%A9t%C3%A9%20%232.docx"), std::string::npos) << uris[1];

  // Set from a worker, as the command does, while this thread turns the main loop.
  GioDesktopLauncher desktop;
  auto put = std::async(std::launch::async, [&] { return desktop.PutFilesOnClipboard(files); });
  // Calling put.get() straight away would block the very thread that has to set the clipboard, and
  // the worker would wait in vain until its time ran out.
  ASSERT_TRUE(TurnMainLoopUntil([&] { return put.wait_for(0s) == std::future_status::ready; }, 10s));
  ASSERT_TRUE(put.get());

  const fs::path output = dir.path() / "read.txt";
  gchar** env = g_environ_setenv(g_get_environ(), kReaderOutput, output.c_str(), TRUE);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const gchar* argv[] = {self.c_str(), "--gtest_also_run_disabled_tests",
                         "--gtest_filter=GtkFileClipboardReader.DISABLED_ReadsTheClipboard", nullptr};
  GPid reader = 0;
  GError* error = nullptr;
  const bool started = g_spawn_async(nullptr, const_cast<gchar**>(argv), env,
                                     static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
                                     nullptr, nullptr, &reader, &error);
  g_strfreev(env);
  ASSERT_TRUE(started) << (error ? error->message : "");
  int status = -1;
  // WNOHANG makes waitpid return 0 while the reader runs, so the loop goes on serving it.
  const bool ended = TurnMainLoopUntil([&] { return waitpid(reader, &status, WNOHANG) == reader; }, 20s);
  if (!ended) {
    // A reader that hangs is killed and reaped, so that it does not outlive the test.
    kill(reader, SIGKILL);
    waitpid(reader, &status, 0);
  }
  ASSERT_TRUE(ended) << "the reader got no answer";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::ifstream in(output, std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  // The reader adds one newline after each target. The URI list already ends in "\r\n", hence
  // "\r\n\n"; the copied-files text has no line end of its own, hence a single "\n".
  EXPECT_EQ(read.str(), "text/uri-list\n" + uris[0] + "\r\n" + uris[1] + "\r\n\n" +
                            "x-special/gnome-copied-files\ncopy\n" + uris[0] + "\n" + uris[1] + "\n");
}

}  // namespace
}  // namespace corvalinde::email_client
