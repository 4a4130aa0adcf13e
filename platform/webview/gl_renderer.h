// Which GL renderer the web view would get, as far as the view's drawing
// policy needs to know: a GPU, or only Mesa's software renderer.
//
// On a machine whose GL is the software renderer (llvmpipe), WebKit's
// accelerated compositing draws every frame through it on all cores, and
// the page's own work (scripts, host calls) waits behind it; drawing on the
// CPU without GL is then far cheaper. With a GPU the default is kept.
//
//   if (GlIsSoftwareOnly()) webkit_settings_set_hardware_acceleration_policy(settings, ..._NEVER);
//
// Thread: any; reads the environment and the device folder only.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvalinde {

// True when GL can only be a software renderer here: forced by Mesa's
// variables (LIBGL_ALWAYS_SOFTWARE set to a true value, GALLIUM_DRIVER
// naming llvmpipe, softpipe or swrast), or no DRM render node in
// `dri_dir` that this process may open for reading and writing (a GPU
// driver needs one). Never fails: an unreadable folder counts as none.
bool GlIsSoftwareOnly(const std::string& dri_dir = "/dev/dri");

// Keeps the GL drivers out of this process where the window draws without
// GL: GTK's GL probe is switched off (GDK_GL=disable) and EGL is made to
// find no driver (an empty vendor list), so neither loads Mesa's software
// renderer and its compiler (tens of MB and a few hundred ms at start, for
// a probe whose answer is not used). Child processes, the web view's own
// among them, keep the normal environment: construct before gtk_init, call
// Restore() once GTK is initialised and before any child starts.
//
// Thread: the start-up thread, while no other thread reads the environment.
class GlDriversKeptOut {
 public:
  GlDriversKeptOut();
  ~GlDriversKeptOut() { Restore(); }
  GlDriversKeptOut(const GlDriversKeptOut&) = delete;
  GlDriversKeptOut& operator=(const GlDriversKeptOut&) = delete;

  // Puts the variables back as they were; EGL keeps its empty vendor list
  // for the rest of this process. Safe to call twice.
  void Restore();

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace corvalinde
