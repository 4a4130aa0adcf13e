// Checks and decoding of ipc:// requests before they reach the dispatcher.
#include "platform/webview/ipc_scheme.h"

#include "platform/bridge/ipc_request.h"
#include "platform/common/wipe.h"

namespace corvalinde {

void HandleIpcRequest(const Dispatcher& dispatcher, IpcRequest request, Responder respond) {
  // WebKit sends no preflight: the answer would be blocked for a foreign
  // page, but the command would still run, so refuse here first.
  if (request.origin != kAppOrigin || !request.from_main_view) {
    respond(Reply{403, "text/plain; charset=utf-8", "origin not allowed"});
    return;
  }
  if (request.method != "POST") {
    respond(Reply{405, "text/plain; charset=utf-8", "method not allowed"});
    return;
  }
  std::string_view command = request.path;
  if (!command.empty() && command.front() == '/') command.remove_prefix(1);
  auto call = DecodeCall(command, request.content_type, request.body);
  Wipe(request.body);  // the call holds what it needs
  if (!call.ok()) {
    respond(Reply::Error(call.error()));
    return;
  }
  call->window_label = "main";
  call->from_app_origin = true;
  call->page = std::move(request.page);
  dispatcher.Handle(std::move(*call), std::move(respond));
}

}  // namespace corvalinde
