/*
 * Applies two configurations to real GTK windows and reads the options back through GTK's own
 * getters. It needs a display and is skipped without one; the windows are never shown.
 */
#include "platform/webview/main_window.h"

#include <gtest/gtest.h>

namespace corvalinde {
namespace {

TEST(WindowOptions, TheOptionsGtkOffersAreApplied) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  config::WindowConfig changed = config::kMainWindow;
  changed.title = "Autre";
  changed.closable = false;
  // With the other flags set here, these are the opposites of GTK's defaults, so an option
  // ApplyWindowOptions forgot to pass on fails the second round.
  changed.skip_taskbar = true;
  changed.focus = false;
  changed.resizable = false;
  changed.decorations = false;
  for (const config::WindowConfig& cfg : {config::kMainWindow, changed}) {
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    ApplyWindowOptions(window, cfg);
    EXPECT_EQ(gtk_window_get_title(window), std::string(cfg.title));
    EXPECT_EQ(gtk_window_get_deletable(window), cfg.closable);
    EXPECT_EQ(gtk_window_get_skip_taskbar_hint(window), cfg.skip_taskbar);
    EXPECT_EQ(gtk_window_get_focus_on_map(window), cfg.focus);
    EXPECT_EQ(gtk_window_get_resizable(window), cfg.resizable);
    EXPECT_EQ(gtk_window_get_decorated(window), cfg.decorations);
    gtk_widget_destroy(GTK_WIDGET(window));
  }
}

}  // namespace
}  // namespace corvalinde
