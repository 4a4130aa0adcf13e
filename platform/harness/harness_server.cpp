// The harness's loopback server (libsoup, on the default main context).
#include "platform/harness/harness_server.h"
#include "platform/harness/crash_point.h"

#include <sodium.h>

#include <memory>

#include "platform/bridge/ipc_request.h"
#include "platform/bridge/reply_bytes.h"
#include "platform/webview/bridge_script.h"
#include "platform/webview/page_server.h"

namespace corvalinde {

namespace {

void SetBody(SoupServerMessage* msg, int status, const std::string& type, const std::string& body) {
  soup_server_message_set_status(msg, status, nullptr);
  // SOUP_MEMORY_COPY makes libsoup keep its own copy, so `body` may be a temporary.
  soup_server_message_set_response(msg, type.c_str(), SOUP_MEMORY_COPY, body.data(), body.size());
}

// An answer whose body may hold a secret: handed over without a copy and
// wiped once libsoup has sent it.
void SetReply(SoupServerMessage* msg, Reply reply) {
  soup_server_message_set_status(msg, reply.status, nullptr);
  soup_message_headers_set_content_type(soup_server_message_get_response_headers(msg), reply.content_type.c_str(),
                                        nullptr);
  if (reply.body.empty()) return;  // libsoup takes no empty chunk
  // The text is moved into the GBytes. The message body takes its own reference, so the one held
  // here is dropped right after.
  GBytes* bytes = ReplyBodyBytes(std::move(reply.body));
  soup_message_body_append_bytes(soup_server_message_get_response_body(msg), bytes);
  g_bytes_unref(bytes);
}

std::string Header(SoupServerMessage* msg, const char* name) {
  const char* v = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
  // An absent header reads as empty text, since a std::string must not be built from null.
  return v ? v : "";
}

// Inserts the token meta tag and the bridge script before the page's first script.
std::string WithBridge(std::string html, const std::string& token) {
  // The meta tag stands before the script, so the token is already in the document when the bridge
  // script runs.
  const std::string tags = "<meta name=\"corvalinde-harness-token\" content=\"" + token +
                           "\" />\n    <script src=\"/__corvalinde/bridge.js\"></script>\n    ";
  size_t at = html.find("<script");
  // A page without a script gets the tags at the end of its head, and one without a closing head
  // tag at its very start.
  if (at == std::string::npos) at = html.find("</head>");
  if (at == std::string::npos) at = 0;
  html.insert(at, tags);
  return html;
}

}  // namespace

HarnessServer::HarnessServer(const Dispatcher& dispatcher, std::string token)
    : dispatcher_(dispatcher), token_(std::move(token)) {}

HarnessServer::~HarnessServer() {
  // `server_` stays null until Listen is called. The handler holds a bare `this`, so the server is
  // disconnected before the object goes.
  if (server_ != nullptr) {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
}

Status HarnessServer::Listen(int port) {
  server_ = soup_server_new(nullptr, nullptr);
  // The null path makes this the default handler for every path, and `this` comes back to
  // OnRequest as its last argument.
  soup_server_add_handler(server_, nullptr, &HarnessServer::OnRequest, this, nullptr);
  GError* error = nullptr;
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, static_cast<guint16>(port));
  g_object_unref(loopback);
  const gboolean ok = soup_server_listen(server_, address, static_cast<SoupServerListenOptions>(0), &error);
  g_object_unref(address);
  if (!ok) {
    // The message is copied because g_clear_error frees it.
    std::string text = error ? error->message : "listen failed";
    g_clear_error(&error);
    return Status::Error(text);
  }
  GSList* uris = soup_server_get_uris(server_);
  if (uris != nullptr) port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return Status::Ok();
}

void HarnessServer::OnRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
  static_cast<HarnessServer*>(self)->HandleRequest(msg, path);
}

void HarnessServer::HandleRequest(SoupServerMessage* msg, const std::string& path) {
  const std::string method = soup_server_message_get_method(msg);
  // Pages are served without a token, because the page is where a browser gets it.
  if (method == "GET" || method == "HEAD") {
    ServePage(msg, path);
    return;
  }
  if (method != "POST") {
    SetBody(msg, 405, "text/plain", "method not allowed");
    return;
  }
  // Token and origin first: a refused call runs nothing.
  const std::string token = Header(msg, "X-Harness-Token");
  // sodium_memcmp compares equally long buffers in constant time, so the sizes must be compared
  // before it reads either one.
  if (token.size() != token_.size() || sodium_memcmp(token.data(), token_.data(), token.size()) != 0) {
    SetBody(msg, 401, "text/plain", "missing or wrong harness token");
    return;
  }
  const std::string origin = Header(msg, "Origin");
  // A client that sends no Origin, as programs other than browsers commonly do, passes here on its
  // token alone.
  if (!origin.empty() && origin != this->origin()) {
    SetBody(msg, 403, "text/plain", "origin not allowed: " + origin);
    return;
  }
  // rfind with position 0 tests only the start of the path. "/ipc/" has 5 characters and
  // "/control/" 9, so "/ipc/abc" gives the command "abc".
  if (path.rfind("/ipc/", 0) == 0) {
    ServeCall(msg, path.substr(5), false);
  } else if (path.rfind("/control/", 0) == 0) {
    ServeCall(msg, path.substr(9), true);
  } else {
    SetBody(msg, 404, "text/plain", "not found");
  }
}

void HarnessServer::ServePage(SoupServerMessage* msg, const std::string& path) {
  if (path == "/__corvalinde/bridge.js") {
    SetBody(msg, 200, "text/javascript", HarnessBridgeScript());
    return;
  }
  ServedFile file = ServeEmbedded(path);
  if (file.status != 200) {
    SetBody(msg, 404, "text/plain", "not found");
    return;
  }
  if (file.content_type == "text/html") {
    file.body = WithBridge(std::move(file.body), token_);
    // A browser loading a document replaces the page, as a load does in the
    // window: what the page held is let go before the new one calls.
    if (Header(msg, "Sec-Fetch-Dest") == "document") dispatcher_.PageGone();
  }
  auto* headers = soup_server_message_get_response_headers(msg);
  if (!file.content_security_policy.empty()) {
    soup_message_headers_replace(headers, "Content-Security-Policy", file.content_security_policy.c_str());
  }
  // The page carries the token it was served with, so the browser is told not to keep a copy.
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  SetBody(msg, 200, file.content_type, file.body);
}

void HarnessServer::ServeCall(SoupServerMessage* msg, const std::string& command, bool control) {
  SoupMessageBody* request_body = soup_server_message_get_request_body(msg);
  GBytes* bytes = soup_message_body_flatten(request_body);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // The view points into `bytes`, which must therefore stay referenced until DecodeCall returns.
  // An empty body may have null data, hence the empty literal.
  auto call = DecodeCall(command, Header(msg, "Content-Type"), std::string_view(data ? data : "", size));
  g_bytes_unref(bytes);
  const std::string allow_origin = origin();
  auto* headers = soup_server_message_get_response_headers(msg);
  // Set before the decoding result is looked at, so the 400 answer carries it as well.
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", allow_origin.c_str());
  if (!call.ok()) {
    SetBody(msg, 400, "text/plain; charset=utf-8", call.error());
    return;
  }
  // HandleRequest has already checked token and origin, so the call is marked as one from the main
  // window's own page.
  call->window_label = "main";
  call->from_app_origin = true;
  call->page = Header(msg, kPageHeader.data());

  // The responder may run on any thread; the answer is written on the main
  // context, where the server lives. The message is kept alive until then.
  g_object_ref(msg);
  // Without the pause libsoup would send the answer as soon as the handler returns. It comes
  // before the dispatch, so that an early reply finds the message already paused.
  soup_server_message_pause(msg);
  // Must be called exactly once: each call unpauses the message and drops the one reference taken
  // above. Without a call the client keeps waiting and the message is never released.
  Responder respond = [msg](Reply reply) {
    // Copies of the callback share this one Reply, so its body is not duplicated on the way to the
    // main thread.
    auto shared = std::make_shared<Reply>(std::move(reply));
    RunOnMainThread([msg, shared] {
      SetReply(msg, std::move(*shared));
      soup_server_message_unpause(msg);
      g_object_unref(msg);
    });
  };
  if (control) {
    // Copied first, because the order in which arguments are evaluated is not fixed and the move
    // could empty `command` before it is read.
    const std::string name = call->command;
    dispatcher_.HandleHarnessControl(name, std::move(*call), std::move(respond));
  } else {
    // Only page calls come through here, so harness controls never count towards the chosen crash.
    CrashIfChosen(*call);
    dispatcher_.Handle(std::move(*call), std::move(respond));
  }
}

}  // namespace corvalinde
