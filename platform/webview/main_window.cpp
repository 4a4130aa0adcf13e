// The GTK window "main" and its WebKit view.
#include "platform/webview/main_window.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "config/app_config.h"
#include "platform/bridge/reply_bytes.h"
#include "platform/folders/folders.h"
#include "platform/webview/bridge_script.h"
#include "platform/webview/call_body_reader.h"
#include "platform/webview/gl_renderer.h"
#include "platform/webview/ipc_scheme.h"
#include "platform/webview/page_server.h"

namespace corvalinde {

namespace {

constexpr const char* kStartUrl = "app://localhost/index.html";
// Beside the program: the modules WebKit loads into the web process, alone
// in their folder since WebKit loads every module it finds there.
constexpr const char* kWebProcessModuleFolder = "web-process";
// The pages are French whatever the system's locale: the view's language sets
// navigator.language, the default of Intl and the order of date and time fields.
constexpr const char* kPageLanguages[] = {"fr-FR", "fr", nullptr};
// Bodies of page calls beyond this are refused rather than buffered.
constexpr gsize kMaxCallBody = gsize{1} << 30;

void FinishWith(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body,
                const std::string& csp, bool allow_app_origin) {
  const gint64 length = static_cast<gint64>(body.size());
  GBytes* bytes = ReplyBodyBytes(std::move(body));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // set_http_headers replaces the whole set, so Content-Type goes there too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  if (!csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  if (allow_app_origin) soup_message_headers_append(headers, "Access-Control-Allow-Origin", "app://localhost");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

bool IsExternalScheme(const std::string& uri) {
  for (const char* scheme : {"http:", "https:", "mailto:", "tel:"}) {
    if (g_ascii_strncasecmp(uri.c_str(), scheme, std::strlen(scheme)) == 0) return true;
  }
  return false;
}

std::string PathOf(const char* uri_text) {
  GUri* uri = g_uri_parse(uri_text, G_URI_FLAGS_ENCODED_PATH, nullptr);
  if (uri == nullptr) return "/";
  std::string path = g_uri_get_path(uri);
  g_uri_unref(uri);
  return path.empty() ? "/" : path;
}

}  // namespace

void ApplyWindowOptions(GtkWindow* window, const config::WindowConfig& config) {
  gtk_window_set_title(window, std::string(config.title).c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_keep_below(window, config.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_focus_on_map(window, config.focus);
  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);
}

MainWindow::MainWindow(const Dispatcher& dispatcher, MainWindowOptions options)
    : dispatcher_(dispatcher), options_(std::move(options)) {}

MainWindow::~MainWindow() {
  if (context_ != nullptr) g_object_unref(context_);
}

Status MainWindow::Open() {
  const std::string data_dir = options_.webview_data.string();
  const std::string cache_dir = (options_.webview_data / "cache").string();
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  // Where GL is only the software renderer, compositing through it costs
  // every core at each frame and slows the page's own work; drawing on the
  // CPU without GL is far cheaper. With a GPU the default policy stays.
  // Under automation the default stays too: WebKitWebDriver's screenshot
  // never answers from a view drawn without GL (WebKitGTK 2.50); a session
  // that reads the X screen instead asks for the normal drawing.
  const bool start_drawing = !options_.automation || options_.automation_with_start_drawing;
  const bool draws_without_gl = start_drawing && GlIsSoftwareOnly();
  // Drawing without GL, the web process runs nothing of the GL compiler it
  // still loads; its module gives that code back (unused_library_code.h).
  if (draws_without_gl) {
    if (auto program = folders::ProgramFolder(); program.ok()) {
      const std::string modules = (*program / kWebProcessModuleFolder).string();
      webkit_web_context_set_web_extensions_directory(context_, modules.c_str());
    }
  }
  webkit_web_context_set_preferred_languages(context_, kPageLanguages);
  webkit_web_context_register_uri_scheme(context_, "app", &MainWindow::OnAppScheme, this, nullptr);
  webkit_web_context_register_uri_scheme(context_, "ipc", &MainWindow::OnIpcScheme, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(&MainWindow::OnAutomationStarted), this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string bridge = WindowBridgeScript();
  WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  if (draws_without_gl) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                       content, "settings", settings, "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&MainWindow::OnDecidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&MainWindow::OnCreate), this);
  // A web view asked to close (window.close(), the automation driver) closes the window.
  g_signal_connect_swapped(view_, "close", G_CALLBACK(+[](MainWindow* self) {
                             gtk_widget_destroy(GTK_WIDGET(self->window_));
                           }),
                           this);

  // A reload (or any new document) leaves behind what the old page held;
  // so does a web process that ended (crashed or was killed).
  g_signal_connect(view_, "load-changed", G_CALLBACK(&MainWindow::OnLoadChanged), this);
  g_signal_connect_swapped(view_, "web-process-terminated", G_CALLBACK(+[](MainWindow* self) {
                             self->dispatcher_.PageGone();
                           }),
                           this);

  const auto& cfg = config::kMainWindow;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  ApplyWindowOptions(window_, cfg);
  // Every size of the icon, so that a task bar or a window switcher showing a
  // large icon need not scale up the small one.
  GList* icons = nullptr;
  for (const auto& icon : config::WindowIcons()) {
    icons = g_list_append(icons, gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, icon.size,
                                                          icon.size, icon.size * 4, nullptr, nullptr));
  }
  gtk_window_set_icon_list(window_, icons);
  g_list_free_full(icons, g_object_unref);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  state_.width = cfg.width;
  state_.height = cfg.height;
  RestoreState();
  g_signal_connect(window_, "configure-event", G_CALLBACK(&MainWindow::OnConfigure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&MainWindow::OnWindowState), this);
  g_signal_connect_swapped(window_, "destroy", G_CALLBACK(+[](MainWindow* self) {
                             // A failed save only loses the placement of the next start.
                             (void)SaveWindowState(self->state_);
                             if (self->options_.on_closed) self->options_.on_closed();
                           }),
                           this);
  webkit_web_view_load_uri(view_, kStartUrl);
  gtk_widget_show_all(GTK_WIDGET(window_));
  return Status::Ok();
}

void MainWindow::RestoreState() {
  auto saved = LoadWindowState();
  if (!saved) return;
  const auto& cfg = config::kMainWindow;
  state_ = *saved;
  state_.width = std::max(saved->width, cfg.min_width);
  state_.height = std::max(saved->height, cfg.min_height);
  // The window always opens visible: a saved hidden state would leave the
  // program running with no window to show.
  state_.visible = true;
  gtk_window_set_default_size(window_, state_.width, state_.height);
  gtk_window_move(window_, saved->x, saved->y);
  gtk_window_set_decorated(window_, saved->decorated);
  if (saved->maximized) gtk_window_maximize(window_);
  if (saved->fullscreen) gtk_window_fullscreen(window_);
}

gboolean MainWindow::OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Keep the normal placement while maximised or full screen, so that
  // leaving those states after a restart returns to it.
  if (!self->state_.maximized && !self->state_.fullscreen) {
    gtk_window_get_size(self->window_, &self->state_.width, &self->state_.height);
    gtk_window_get_position(self->window_, &self->state_.x, &self->state_.y);
  }
  return FALSE;
}

gboolean MainWindow::OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  const auto state = event->new_window_state;
  self->state_.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  self->state_.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  self->state_.visible = (state & GDK_WINDOW_STATE_WITHDRAWN) == 0;
  self->state_.decorated = gtk_window_get_decorated(self->window_);
  return FALSE;
}

void MainWindow::OnAppScheme(WebKitURISchemeRequest* request, gpointer) {
  ServedFile file = ServeEmbedded(PathOf(webkit_uri_scheme_request_get_uri(request)), "ipc://localhost");
  if (file.status != 200) {
    FinishWith(request, 404, "text/plain", "not found", "", false);
    return;
  }
  FinishWith(request, 200, file.content_type, std::move(file.body), file.content_security_policy, false);
}

void MainWindow::OnIpcScheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  IpcRequest ipc;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  ipc.method = method ? method : "GET";
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  ipc.origin = origin ? origin : "";
  const char* type = headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr;
  ipc.content_type = type ? type : "";
  const char* page = headers ? soup_message_headers_get_one(headers, kPageHeader.data()) : nullptr;
  ipc.page = page ? page : "";
  ipc.from_main_view = webkit_uri_scheme_request_get_web_view(request) == self->view_;
  ipc.path = PathOf(webkit_uri_scheme_request_get_uri(request));
  // The body of a refused request is never read.
  GInputStream* stream = ipc.from_main_view && ipc.origin == kAppOrigin
                             ? webkit_uri_scheme_request_get_http_body(request)
                             : nullptr;
  if (stream == nullptr) {
    self->Dispatch(request, std::move(ipc));
    return;
  }
  g_object_ref(request);
  ReadCallBody(stream, kMaxCallBody, [self, request, ipc = std::move(ipc)](Result<std::string> body) mutable {
    // A body that cannot be read whole never reaches a command as if complete.
    if (!body.ok()) {
      FinishWith(request, 413, "text/plain; charset=utf-8", body.error(), "", true);
    } else {
      ipc.body = std::move(*body);
      self->Dispatch(request, std::move(ipc));
    }
    g_object_unref(request);
  });
  g_object_unref(stream);
}

void MainWindow::Dispatch(WebKitURISchemeRequest* request, IpcRequest ipc) {
  g_object_ref(request);
  HandleIpcRequest(dispatcher_, std::move(ipc), [this, request](Reply reply) {
    auto shared = std::make_shared<Reply>(std::move(reply));
    // Runs from the loop, which never turns again once the window is gone.
    RunOnMainThread([this, request, shared] {
      FinishWith(request, shared->status, shared->content_type, std::move(shared->body), "", true);
      g_object_unref(request);
      heap_trim_.Touch();
    });
  });
}

gboolean MainWindow::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri_text = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = uri_text ? uri_text : "";
  // A frame given its document as text (about:srcdoc: the report preview) stays inside the page.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (uri.rfind("app://localhost/", 0) == 0 || uri == "about:blank" || uri == "about:srcdoc")) {
    return FALSE;
  }
  // The view never leaves the program's pages nor opens a window. A link the
  // user clicked to an outside address (one the page scripts did not see,
  // say a handler stopped the click) goes to the system's default program,
  // through the opener and its scope like any page call.
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      IsExternalScheme(uri)) {
    auto* self = static_cast<MainWindow*>(data);
    Call call;
    call.command = "plugin:opener|open_url";
    call.window_label = "main";
    call.from_app_origin = true;
    call.args = {{"url", uri}};
    self->dispatcher_.Handle(std::move(call), [](Reply) {});
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void MainWindow::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) self->dispatcher_.PageGone();
  // The page's files were served: what their reading held is freed.
  if (event == WEBKIT_LOAD_FINISHED) self->heap_trim_.Touch();
}

GtkWidget* MainWindow::OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void MainWindow::OnAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(&MainWindow::OnAutomationCreateView), self);
}

WebKitWebView* MainWindow::OnAutomationCreateView(WebKitAutomationSession*, gpointer self) {
  return static_cast<MainWindow*>(self)->view_;
}

}  // namespace corvalinde
