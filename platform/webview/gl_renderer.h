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

#include <string>

namespace corvalinde {

// True when GL can only be a software renderer here: forced by Mesa's
// variables (LIBGL_ALWAYS_SOFTWARE set to a true value, GALLIUM_DRIVER
// naming llvmpipe, softpipe or swrast), or no DRM render node in
// `dri_dir` that this process may open for reading and writing (a GPU
// driver needs one). Never fails: an unreadable folder counts as none.
bool GlIsSoftwareOnly(const std::string& dri_dir = "/dev/dri");

}  // namespace corvalinde
