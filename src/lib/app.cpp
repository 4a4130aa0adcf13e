// The program's start-up sequence.
#include "src/lib/app.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/common/heap_settings.h"
#include "platform/folders/folders.h"
#include "platform/services/http/curl_library.h"
#include "platform/webview/embedded_files.h"
#include "platform/webview/gl_renderer.h"
#include "platform/webview/main_window.h"
#include "platform/webview/web_process_memory.h"
#include "src/lib/host.h"

namespace corvalinde {

namespace {

constexpr size_t kStartupStack = 8 * 1024 * 1024;
constexpr int kFatalExit = 101;

[[noreturn]] void Fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(kFatalExit);
}

// Checks the built-in configuration that the window serves from: the
// embedded main page must be there. Runs on the start-up thread.
Status generate_app_context() {
  if (embedded::Find("/index.html") == nullptr) return Status::Error("the embedded pages have no /index.html");
  return Status::Ok();
}

// Runs generate_app_context on a thread with an 8 MiB stack and waits for
// it; a failure ends the program.
void CheckConfigurationOnStartupThread() {
  Status checked = Status::Error("no result");
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStartupStack);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* result) -> void* {
        *static_cast<Status*>(result) = generate_app_context();
        return nullptr;
      },
      &checked);
  pthread_attr_destroy(&attr);
  if (rc != 0) Fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!checked.ok()) Fatal("creating the built-in application configuration failed: " + checked.error());
}

bool HasFlag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], flag) == 0) return true;
  }
  return false;
}

int run_app(int argc, char** argv) {
  const bool automation = HasFlag(argc, argv, "--automation");
  const bool start_drawing = !automation || HasFlag(argc, argv, "--start-drawing");
  // The window draws without GL where GL is only the software renderer (see
  // MainWindow::Open); then this process has no use for a GL driver.
  std::optional<GlDriversKeptOut> gl_kept_out;
  if (start_drawing && GlIsSoftwareOnly()) gl_kept_out.emplace();
  if (!gtk_init_check(&argc, &argv)) Fatal("error while running application: cannot open the display");
  if (gl_kept_out) gl_kept_out->Restore();
  auto host = BuildHost(/*harness=*/false);
  if (!host.ok()) Fatal(host.error());
  CheckConfigurationOnStartupThread();

  auto webview_data = folders::WebviewData();
  if (!webview_data.ok()) Fatal("could not resolve app local data path");
  MainWindowOptions options;
  options.webview_data = *webview_data;
  options.automation = automation;
  options.automation_with_start_drawing = automation && start_drawing;
  options.on_closed = [] { gtk_main_quit(); };
  MainWindow window(*(*host)->dispatcher, options);
  if (auto opened = window.Open(); !opened.ok()) Fatal("error while running application: " + opened.error());
  // The web process is starting: libcurl is opened meanwhile, off the main
  // thread, so that the page's first request (a sign-in) finds it open.
  std::thread([] { (void)http::curl::Open(); }).detach();

  // The setup hook runs once the loop turns, after the window opened.
  Host* raw_host = host->get();
  g_idle_add_once(
      [](gpointer h) {
        if (auto hooked = setup_app(*static_cast<Host*>(h)); !hooked.ok()) {
          Fatal("Failed to setup app: error encountered during setup hook: " + hooked.error());
        }
      },
      raw_host);
  gtk_main();
  // The window is closed: queued calls are dropped and long waits (a print,
  // a prompt) end now rather than hold the exit.
  (*host)->dispatcher->Shutdown();
  return 0;
}

}  // namespace

int app_main(int argc, char** argv) {
  KeepLargeBlocksOutOfTheHeap();
  SetWebProcessMemoryOptions();
  return run_app(argc, argv);
}

}  // namespace corvalinde
