// Bridge object scripts for the window and the harness page.
#include "platform/webview/bridge_script.h"

namespace corvalinde {

std::string WindowBridgeScript() {
  return std::string(
             "window.__CORVALINDE_BRIDGE__ = Object.freeze({ endpoint: \"ipc://localhost/\", "
             "headers: Object.freeze({}) });\n") +
         kPageScripts;
}

std::string HarnessBridgeScript() {
  return std::string(
             "(function () {\n"
             "  var meta = document.querySelector('meta[name=\"corvalinde-harness-token\"]');\n"
             "  window.__CORVALINDE_BRIDGE__ = Object.freeze({ endpoint: location.origin + \"/ipc/\",\n"
             "    headers: Object.freeze({ \"X-Harness-Token\": meta ? meta.content : \"\" }) });\n"
             "})();\n") +
         kPageScripts;
}

}  // namespace corvalinde
