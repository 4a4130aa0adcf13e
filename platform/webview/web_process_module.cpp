// The module WebKit loads into the window's web process where the window
// draws without GL (see MainWindow::Open).
#include <webkit2/webkit-web-extension.h>

#include <cstdio>

#include "platform/webview/unused_library_code.h"

// Called once as the web process starts, after WebKit made its EGL display:
// Mesa's driver and LLVM are loaded, and LLVM's code is not run again when
// nothing is drawn with GL.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* /*extension*/) {
  const auto released = corvalinde::ReleaseLibraryCode("libLLVM");
  if (!released.ok()) std::fprintf(stderr, "the web process keeps the GL compiler's code: %s\n", released.error().c_str());
}
