// The module WebKit loads into the window's web process where the window
// draws without GL (see MainWindow::Open).
#include <webkit2/webkit-web-extension.h>

#include <cstdio>

#include "platform/webview/unused_library_code.h"

namespace {

// WebKit makes its EGL display, loading Mesa's driver and LLVM, while the
// web process starts, before or after this module (it varies from one start
// to the next), and always before the first document has loaded. Drawing
// without GL, nothing runs LLVM's code again.
gboolean ReleaseGlCompilerCode(gpointer /*unused*/) {
  const auto released = corvalinde::ReleaseLibraryCode("libLLVM");
  if (!released.ok()) std::fprintf(stderr, "the web process keeps the GL compiler's code: %s\n", released.error().c_str());
  return G_SOURCE_REMOVE;
}

// The first document loaded: the release waits for a pause in the page's start.
void OnFirstDocumentLoaded(WebKitWebPage* page, gpointer /*unused*/) {
  g_signal_handlers_disconnect_by_func(page, reinterpret_cast<gpointer>(&OnFirstDocumentLoaded), nullptr);
  g_idle_add_full(G_PRIORITY_LOW, &ReleaseGlCompilerCode, nullptr, nullptr);
}

void OnPageCreated(WebKitWebExtension* extension, WebKitWebPage* page, gpointer /*unused*/) {
  g_signal_handlers_disconnect_by_func(extension, reinterpret_cast<gpointer>(&OnPageCreated), nullptr);
  g_signal_connect(page, "document-loaded", G_CALLBACK(&OnFirstDocumentLoaded), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(&OnPageCreated), nullptr);
}
