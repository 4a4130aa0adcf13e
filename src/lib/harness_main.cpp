// corvalinde-harness: the host's bridge, permission set and services on
// 127.0.0.1 without a window, for the test suites.
//
//   corvalinde-harness [--port N]
// prints "listening http://127.0.0.1:<port> token <token>" once ready.
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <glib-unix.h>

#include "platform/harness/harness_server.h"
#include "src/lib/host.h"

namespace {

std::string RandomToken() {
  // 24 random bytes become 48 hex digits, plus one byte for the terminating zero. libsodium must
  // be initialised first, which BuildHost does before main calls this.
  unsigned char bytes[24];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    // A --port without a value is ignored, and text that is not a number gives 0.
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) port = std::atoi(argv[++i]);
  }
  auto host = corvalinde::BuildHost(/*harness=*/true);
  if (!host.ok()) {
    std::fprintf(stderr, "%s\n", host.error().c_str());
    return 101;
  }
  // Called directly, before listening, so the vault service is registered before a request can
  // arrive.
  if (auto hooked = corvalinde::setup_app(**host); !hooked.ok()) {
    std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", hooked.error().c_str());
    return 101;
  }
  const std::string token = RandomToken();
  // Declared after host, so it is destroyed before the dispatcher it was given.
  corvalinde::HarnessServer server(*(*host)->dispatcher, token);
  if (auto listening = server.Listen(port); !listening.ok()) {
    std::fprintf(stderr, "harness could not listen: %s\n", listening.error().c_str());
    return 1;
  }
  std::printf("listening http://127.0.0.1:%d token %s\n", server.port(), token.c_str());
  // Output to a pipe is buffered: without the flush, a waiting test suite might not see the line
  // while the loop below runs.
  std::fflush(stdout);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto quit = [](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  };
  // GLib runs quit from the main loop rather than inside the signal handler, so it may call GLib
  // freely, and main goes on to an orderly shutdown.
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  (*host)->dispatcher->Shutdown();
  return 0;
}
