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

#include "platform/bridge/dispatcher.h"
#include "platform/common/result.h"

namespace corvalinde {

struct MainWindowOptions {
  std::filesystem::path webview_data;  // persistent website data
  bool automation = false;             // driven by WebKitWebDriver
  std::function<void()> on_closed;     // the window was closed
};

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
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void OnAutomationStarted(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* OnAutomationCreateView(WebKitAutomationSession*, gpointer self);

  const Dispatcher& dispatcher_;
  MainWindowOptions options_;
  WebKitWebContext* context_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace corvalinde
