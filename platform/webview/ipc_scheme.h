// The window's side of the bridge: one ipc://localhost/<command> request.
//
// The caller checks nothing itself: `HandleIpcRequest` refuses a request from
// another origin or another view before anything is decoded or run.
#pragma once

#include <string>
#include <string_view>

#include "platform/bridge/dispatcher.h"

namespace corvalinde {

inline constexpr std::string_view kAppOrigin = "app://localhost";

struct IpcRequest {
  std::string method;        // "POST"
  std::string origin;        // the Origin header
  bool from_main_view = false;
  std::string path;          // "/<encoded command>"
  std::string content_type;
  std::string body;
  std::string page;          // the kPageHeader header: the page that calls
};

// Refuses (403) a request whose Origin is not app://localhost or that comes
// from a view other than the window "main"; else decodes and dispatches it.
// `respond` is called exactly once, possibly from another thread.
void HandleIpcRequest(const Dispatcher& dispatcher, IpcRequest request, Responder respond);

}  // namespace corvalinde
