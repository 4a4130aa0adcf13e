// Bridge object scripts for the window and the harness page.
#include "platform/webview/bridge_script.h"

#include "platform/bridge/call.h"

namespace corvalinde {

namespace {

// Defines `page`: a random id drawn once for this document and sent with
// every call, by which the host tells this page's calls from those of the
// page that replaces it.
std::string PageIdScript() {
  return "  var drawn = new Uint8Array(16);\n"
         "  crypto.getRandomValues(drawn);\n"
         "  var page = Array.prototype.map.call(drawn, function (b) { return (b + 256).toString(16).slice(1); }).join(\"\");\n"
         "  var headers = {};\n"
         "  headers[\"" + std::string(kPageHeader) + "\"] = page;\n";
}

}  // namespace

std::string WindowBridgeScript() {
  return "(function () {\n" + PageIdScript() +
         "  window.__CORVALINDE_BRIDGE__ = Object.freeze({ endpoint: \"ipc://localhost/\", "
         "headers: Object.freeze(headers) });\n"
         "})();\n" +
         kPageScripts;
}

std::string HarnessBridgeScript() {
  return "(function () {\n" + PageIdScript() +
         "  var meta = document.querySelector('meta[name=\"corvalinde-harness-token\"]');\n"
         "  headers[\"X-Harness-Token\"] = meta ? meta.content : \"\";\n"
         "  window.__CORVALINDE_BRIDGE__ = Object.freeze({ endpoint: location.origin + \"/ipc/\",\n"
         "    headers: Object.freeze(headers) });\n"
         "})();\n" +
         kPageScripts;
}

}  // namespace corvalinde
