// MainWindow: the GTK window "main" with its WebKit view on app://localhost.
//
// The view loads the embedded pages from app://, reaches the host through
// ipc://, keeps its storage between runs, refuses navigation away from app://
// and refuses new windows. Call from the GTK main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>

#include "config/app_config.h"
#include "platform/bridge/dispatcher.h"
#include "platform/common/heap_settings.h"
#include "platform/common/result.h"
#include "platform/webview/ipc_scheme.h"
#include "platform/services/window_state/window_state.h"

namespace corvalinde {

struct MainWindowOptions {
  std::filesystem::path webview_data;  // persistent website data
  bool automation = false;             // driven by WebKitWebDriver
  // Under automation, draw as a normal start does (see Open): for tests
  // that read the X screen rather than the driver's screenshots.
  bool automation_with_start_drawing = false;
  std::function<void()> on_closed;     // the window was closed
};

// Applies the window options of `config` that GTK and WebKitGTK offer:
// title, size, minimum size, resizable, decorations, closable, always on
// top or bottom, taskbar entry, focus when shown, maximised, full screen.
// WebKitGTK has no zoom keys and no form autofill, and leaves file drops
// to the page: the options zoom_hotkeys off, drag_drop_by_host off and
// autofill on need nothing or cannot be had.
void ApplyWindowOptions(GtkWindow* window, const config::WindowConfig& config);

class MainWindow {
 public:
  MainWindow(const Dispatcher& dispatcher, MainWindowOptions options);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the window and the view and loads the main page.
  Status Open();

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

 private:
  static void OnAppScheme(WebKitURISchemeRequest* request, gpointer self);
  static void OnIpcScheme(WebKitURISchemeRequest* request, gpointer self);
  // Hands a request whose body was read to the bridge; answers it later.
  void Dispatch(WebKitURISchemeRequest* request, IpcRequest ipc);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
  // Restores the saved size, position and state, if any.
  void RestoreState();
  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void OnAutomationStarted(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* OnAutomationCreateView(WebKitAutomationSession*, gpointer self);

  const Dispatcher& dispatcher_;
  MainWindowOptions options_;
  WebKitWebContext* context_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WindowState state_;  // last normal size and position, and the state flags
  // Once the page's calls have settled, the host's heap gives back what they freed.
  QuietHeapTrim heap_trim_{std::chrono::seconds(1)};
};

}  // namespace corvalinde
