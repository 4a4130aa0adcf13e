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

namespace corvalinde {

// True when GL can only be a software renderer here: forced by Mesa's
// variables (LIBGL_ALWAYS_SOFTWARE set to a true value, GALLIUM_DRIVER
// naming llvmpipe, softpipe or swrast), or no DRM render node in
// `dri_dir` that this process may open for reading and writing (a GPU
// driver needs one). Never fails: an unreadable folder counts as none.
bool GlIsSoftwareOnly(const std::string& dri_dir = "/dev/dri");

// Keeps the GL drivers out of this process where the window draws without
// GL, so that neither GTK nor the web view's side of WebKit loads Mesa's
// software renderer and its compiler (tens of MB, and hundreds of ms of
// processor time at start) for probes whose answer is not used. EGL is made
// to read an empty vendor list now (it reads the list once per process) and
// its variable is put back at once; GTK's GL probe is switched off
// (GDK_GL=disable) until Restore(). Child processes keep the normal
// environment (the web process, which needs EGL whatever it draws, among
// them): construct before gtk_init, call Restore() once GTK is initialised
// and before any child starts.
//
// Thread: the start-up thread.
class GlDriversKeptOut {
 public:
  GlDriversKeptOut();
  ~GlDriversKeptOut() { Restore(); }
  GlDriversKeptOut(const GlDriversKeptOut&) = delete;
  GlDriversKeptOut& operator=(const GlDriversKeptOut&) = delete;

  // Puts GDK_GL back as it was. Safe to call twice.
  void Restore();

 private:
  std::optional<std::string> gdk_gl_;  // its value before, if it had one
  bool restored_ = false;
};

}  // namespace corvalinde
