// The script that gives a page its bridge object, followed by the page
// scripts (link interception, dialogs). Installed at document start in the
// window and served as /__corvalinde/bridge.js by the harness.
#pragma once

#include <string>

namespace corvalinde {

extern const char kPageScripts[];

// For the window: calls go to ipc://localhost/<command>, each naming the
// page (kPageHeader).
std::string WindowBridgeScript();

// For the harness page: calls go to <page origin>/ipc/<command> with the
// page id and the token that the harness wrote into the page's meta
// "corvalinde-harness-token".
std::string HarnessBridgeScript();

}  // namespace corvalinde
