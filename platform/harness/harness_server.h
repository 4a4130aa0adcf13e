// HarnessServer: the bridge and the embedded pages on 127.0.0.1, without a
// window, for the test suites.
//
//   POST /ipc/<command>      a page call: same bodies and answers as ipc://
//   POST /control/<name>     a harness control (scripted dialogs, opener, ...)
//   GET  /__corvalinde/bridge.js   the bridge object and page scripts
//   GET  anything else       the embedded pages (route paths give index.html);
//                            a browser's document load is a new page (the
//                            dispatcher's PageGone), as in the window
//
// Every POST needs the header X-Harness-Token; a call whose Origin is not the
// harness's own origin is refused before anything runs. The token is written
// into the served index.html (a meta tag), which other origins cannot read.
#pragma once

#include <libsoup/soup.h>

#include <string>

#include "platform/bridge/dispatcher.h"
#include "platform/common/result.h"

namespace corvalinde {

class HarnessServer {
 public:
  HarnessServer(const Dispatcher& dispatcher, std::string token);
  ~HarnessServer();
  HarnessServer(const HarnessServer&) = delete;
  HarnessServer& operator=(const HarnessServer&) = delete;

  // Binds 127.0.0.1:`port` (0 picks a free port). Runs on the default GLib
  // main context, which the caller must iterate.
  Status Listen(int port);
  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  static void OnRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
  void HandleRequest(SoupServerMessage* msg, const std::string& path);
  void ServePage(SoupServerMessage* msg, const std::string& path);
  void ServeCall(SoupServerMessage* msg, const std::string& command, bool control);

  const Dispatcher& dispatcher_;
  std::string token_;
  SoupServer* server_ = nullptr;
  int port_ = 0;
};

}  // namespace corvalinde
